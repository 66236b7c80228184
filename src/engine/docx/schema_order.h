#pragma once
// The child sequences that the WordprocessingML and DrawingML schemas prescribe for the property
// elements the program writes into documents, and the helpers that keep them: a new child goes
// where the sequence places it, never simply at the end. Word refuses or repairs a document whose
// property children stand out of this order, so every writer of these elements uses these tables.
#include <span>
#include <string_view>

#include "engine/base/xml.h"

namespace tessaly::docx {

// w:rPr (CT_RPr), then the revision record that closes it.
inline constexpr std::string_view RUN_PROPERTY_ORDER[] = {
    "rStyle",  "rFonts",  "b",         "bCs",        "i",      "iCs",          "caps",       "smallCaps",
    "strike",  "dstrike", "outline",   "shadow",     "emboss", "imprint",      "noProof",    "snapToGrid",
    "vanish",  "webHidden", "color",   "spacing",    "w",      "kern",         "position",   "sz",
    "szCs",    "highlight", "u",       "effect",     "bdr",    "shd",          "fitText",    "vertAlign",
    "rtl",     "cs",      "em",        "lang",       "eastAsianLayout", "specVanish", "oMath", "rPrChange"};

// w:tblPr (CT_TblPr).
inline constexpr std::string_view TABLE_PROPERTY_ORDER[] = {
    "tblStyle",  "tblpPr",     "tblOverlap", "bidiVisual", "tblStyleRowBandSize", "tblStyleColBandSize",
    "tblW",      "jc",         "tblCellSpacing", "tblInd", "tblBorders", "shd",   "tblLayout",
    "tblCellMar", "tblLook",   "tblCaption", "tblDescription", "tblPrChange"};

// w:tcPr (CT_TcPr).
inline constexpr std::string_view TABLE_CELL_PROPERTY_ORDER[] = {
    "cnfStyle", "tcW",        "gridSpan",  "hMerge",  "vMerge",   "tcBorders", "shd",      "noWrap",    "tcMar",
    "textDirection", "tcFitText", "vAlign", "hideMark", "headers", "cellIns",  "cellDel",  "cellMerge", "tcPrChange"};

// w:tblBorders and w:tcBorders (CT_TblBorders, CT_TcBorders; "start" and "end" are the later
// editions' names of "left" and "right").
inline constexpr std::string_view BORDER_EDGE_ORDER[] = {"top",     "start",   "left",  "bottom", "end",
                                                         "right",   "insideH", "insideV", "tl2br", "tr2bl"};

// DrawingML a:spPr, pic:spPr, wps:spPr (CT_ShapeProperties): transform, geometry, fill, line,
// effects, 3-D, extensions.
inline constexpr std::string_view SHAPE_PROPERTY_ORDER[] = {
    "xfrm",     "custGeom", "prstGeom", "noFill",    "solidFill", "gradFill", "blipFill", "pattFill",
    "grpFill",  "ln",       "effectLst", "effectDag", "scene3d",  "sp3d",     "extLst"};

// The position of a local name in a sequence, or -1 when the sequence does not hold it.
int schema_rank(std::span<const std::string_view> order, std::string_view local_name);

// The first element child of `parent` named `qualified_name` ("w:highlight", "a:ln"), or a new
// one put before the first child of the same namespace that the sequence places later (appended
// when there is none). Children the sequence does not know are passed over.
xml::Node ensure_child_in_order(xml::Node parent, std::string_view qualified_name,
                                std::span<const std::string_view> order);

// Whether the children of `parent` that belong to `namespace_uri` and that the sequence knows
// stand in its order (children it does not know are passed over).
bool children_in_order(const xml::Node& parent, std::string_view namespace_uri,
                       std::span<const std::string_view> order);

}  // namespace tessaly::docx
