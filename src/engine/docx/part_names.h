#pragma once
// The names of the parts of a .docx package that the program reads or writes by name, as they
// stand in the zip archive (no leading "/"). Headers, footers and media are numbered or named by
// the document and found through its relationships or by these prefixes.
#include <string_view>

namespace tessaly::docx::parts {

inline constexpr std::string_view CONTENT_TYPES = "[Content_Types].xml";
inline constexpr std::string_view PACKAGE_RELATIONSHIPS = "_rels/.rels";

inline constexpr std::string_view DOCUMENT = "word/document.xml";
inline constexpr std::string_view DOCUMENT_RELATIONSHIPS = "word/_rels/document.xml.rels";
inline constexpr std::string_view STYLES = "word/styles.xml";
inline constexpr std::string_view NUMBERING = "word/numbering.xml";
inline constexpr std::string_view SETTINGS = "word/settings.xml";
inline constexpr std::string_view COMMENTS = "word/comments.xml";
inline constexpr std::string_view COMMENTS_EXTENDED = "word/commentsExtended.xml";
inline constexpr std::string_view COMMENTS_IDS = "word/commentsIds.xml";
inline constexpr std::string_view PEOPLE = "word/people.xml";
inline constexpr std::string_view FONT_TABLE = "word/fontTable.xml";
inline constexpr std::string_view FOOTNOTES = "word/footnotes.xml";
inline constexpr std::string_view FOOTNOTES_RELATIONSHIPS = "word/_rels/footnotes.xml.rels";
inline constexpr std::string_view ENDNOTES = "word/endnotes.xml";
inline constexpr std::string_view ENDNOTES_RELATIONSHIPS = "word/_rels/endnotes.xml.rels";

inline constexpr std::string_view CORE_PROPERTIES = "docProps/core.xml";
inline constexpr std::string_view APP_PROPERTIES = "docProps/app.xml";
inline constexpr std::string_view CUSTOM_PROPERTIES = "docProps/custom.xml";

// Prefixes of the parts a document numbers or names itself ("word/header2.xml", "word/media/image1.png").
inline constexpr std::string_view HEADER_PREFIX = "word/header";
inline constexpr std::string_view FOOTER_PREFIX = "word/footer";
inline constexpr std::string_view MEDIA_FOLDER = "word/media/";

}  // namespace tessaly::docx::parts
