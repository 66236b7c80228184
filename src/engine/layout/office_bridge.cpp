#include "engine/layout/office_bridge.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/i18n/BreakIterator.hpp>
#include <com/sun/star/i18n/ScriptType.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/script/provider/XScript.hpp>
#include <com/sun/star/script/provider/XScriptProvider.hpp>
#include <com/sun/star/script/provider/theMasterScriptProviderFactory.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XDocumentIndexesSupplier.hpp>
#include <com/sun/star/text/XPageCursor.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextFrame.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustrbuf.hxx>
#include <rtl/ustring.hxx>

#include <signal.h>

#include <array>
#include <functional>
#include <mutex>
#include <optional>

#include "engine/layout/soffice_support.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's built-in suppressions of every program that can talk to the office: the UNO
// runtime keeps the type descriptions it builds from the type libraries (and their names) in
// caches it never frees before the process ends; and when an office goes away, the binary UNO
// bridge's reader thread can leave one small job of its own unfreed at exit (now and then, on its
// own thread, after our side disposed the bridge). Only frames of the UNO runtime's own libraries
// are matched.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libuno_cppu.so\n"
         "leak:libuno_sal.so\n"
         "leak:libbinaryurplo.so\n";
}
#endif

namespace tessaly::layout {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

rtl::OUString ou(const std::string& text) { return rtl::OStringToOUString(text.c_str(), RTL_TEXTENCODING_UTF8); }

std::string utf8(const rtl::OUString& text) {
  const rtl::OString bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

std::string message_of(const css::uno::Exception& error) {
  std::string message = utf8(error.Message);
  return message.empty() ? "UNO 调用失败" : message;
}

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
  css::beans::PropertyValue p;
  p.Name = rtl::OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

css::uno::Sequence<css::beans::PropertyValue> properties(const std::vector<css::beans::PropertyValue>& values) {
  css::uno::Sequence<css::beans::PropertyValue> sequence(static_cast<sal_Int32>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) sequence.getArray()[i] = values[i];
  return sequence;
}

// Closes a loaded document, whatever state it is in.
void close_document(const Reference<css::lang::XComponent>& document) noexcept {
  if (!document.is()) return;
  try {
    Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
    if (closeable.is()) {
      closeable->close(true);
      return;
    }
    document->dispose();
  } catch (const css::uno::Exception&) {
  }
}

// Loads a document hidden, with macros and link updates off.
Reference<css::lang::XComponent> load_hidden(const Reference<css::frame::XDesktop2>& desktop,
                                             const std::string& source_url, bool read_only) {
  if (!desktop.is()) throw BridgeError("未连接 LibreOffice");
  std::vector<css::beans::PropertyValue> load{
      property("Hidden", css::uno::Any(true)),
      property("MacroExecutionMode", css::uno::Any(sal_Int16(0))),  // never run macros
      property("UpdateDocMode", css::uno::Any(sal_Int16(0))),       // never update links
  };
  if (read_only) load.push_back(property("ReadOnly", css::uno::Any(true)));
  Reference<css::lang::XComponent> document =
      desktop->loadComponentFromURL(ou(source_url), "_blank", 0, properties(load));
  if (!document.is()) throw BridgeError("LibreOffice 无法打开文档");
  return document;
}

// Loads a document, lets `work` use it and closes it in every case; UNO failures become
// BridgeError.
void with_document(const Reference<css::frame::XDesktop2>& desktop, const std::string& source_url, bool read_only,
                   const std::function<void(const Reference<css::lang::XComponent>&)>& work) {
  Reference<css::lang::XComponent> document;
  try {
    document = load_hidden(desktop, source_url, read_only);
    work(document);
  } catch (const css::lang::DisposedException& error) {
    close_document(document);
    throw BridgeError(message_of(error), true);
  } catch (const css::uno::Exception& error) {
    close_document(document);
    throw BridgeError(message_of(error));
  } catch (...) {
    close_document(document);
    throw;
  }
  close_document(document);
}

// ---- Drawing shapes and their text --------------------------------------------------------------

namespace script = css::i18n::ScriptType;

// The character properties read per text portion, in the sorted order XMultiPropertySet asks for.
// Each script's font name comes first, its height three places later.
const std::array<const char*, 6> CHARACTER_PROPERTIES = {
    "CharFontName", "CharFontNameAsian", "CharFontNameComplex", "CharHeight", "CharHeightAsian", "CharHeightComplex",
};

struct Portion {
  rtl::OUString text;
  std::array<std::string, 3> fonts;  // western, East Asian, complex
  std::array<double, 3> heights{};   // in the same order
};

css::uno::Sequence<rtl::OUString> character_property_names() {
  css::uno::Sequence<rtl::OUString> names(static_cast<sal_Int32>(CHARACTER_PROPERTIES.size()));
  for (std::size_t i = 0; i < CHARACTER_PROPERTIES.size(); ++i)
    names.getArray()[i] = rtl::OUString::createFromAscii(CHARACTER_PROPERTIES[i]);
  return names;
}

Portion read_portion(const Reference<css::text::XTextRange>& range, const css::uno::Sequence<rtl::OUString>& names) {
  Portion portion;
  portion.text = range->getString();
  if (portion.text.isEmpty()) return portion;
  Reference<css::beans::XMultiPropertySet> properties(range, UNO_QUERY);
  if (!properties.is()) return portion;
  const css::uno::Sequence<css::uno::Any> values = properties->getPropertyValues(names);
  for (sal_Int32 i = 0; i < values.getLength() && i < 6; ++i) {
    if (i < 3) {
      rtl::OUString name;
      if (values[i] >>= name) portion.fonts[static_cast<std::size_t>(i)] = utf8(name);
    } else {
      float height = 0;
      if (values[i] >>= height) portion.heights[static_cast<std::size_t>(i - 3)] = height;
    }
  }
  return portion;
}

// The script of each UTF-16 unit of a paragraph as the office sets it: a weak character (digits,
// punctuation, spaces) takes the script of the strong character before it in the paragraph, else
// of the first one after it, else the western one.
std::vector<sal_Int16> scripts_of(const rtl::OUString& text, const Reference<css::i18n::XBreakIterator>& breaks) {
  const sal_Int32 length = text.getLength();
  std::vector<sal_Int16> scripts(static_cast<std::size_t>(length), script::WEAK);
  for (sal_Int32 start = 0; start < length;) {
    const sal_Int16 type = breaks->getScriptType(text, start);
    sal_Int32 end = breaks->endOfScript(text, start, type);
    if (end <= start || end > length) end = length;
    for (sal_Int32 i = start; i < end; ++i) scripts[static_cast<std::size_t>(i)] = type;
    start = end;
  }
  auto strong = [](sal_Int16 type) {
    return type == script::LATIN || type == script::ASIAN || type == script::COMPLEX;
  };
  sal_Int16 before = 0;
  for (auto& type : scripts) {
    if (strong(type))
      before = type;
    else if (before != 0)
      type = before;
  }
  sal_Int16 after = script::LATIN;
  for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
    if (strong(*it))
      after = *it;
    else
      *it = after;
  }
  return scripts;
}

void push_break(std::vector<ShapeTextSpan>& spans, const char* mark) { spans.push_back({.text = mark}); }

// Appends one paragraph's portions, split where the script of their characters changes.
void read_paragraph(const Reference<css::container::XEnumerationAccess>& paragraph,
                    const Reference<css::i18n::XBreakIterator>& breaks, std::vector<ShapeTextSpan>& spans) {
  const css::uno::Sequence<rtl::OUString> names = character_property_names();
  std::vector<Portion> portions;
  rtl::OUStringBuffer whole;
  const Reference<css::container::XEnumeration> ranges = paragraph->createEnumeration();
  while (ranges->hasMoreElements()) {
    Reference<css::text::XTextRange> range(ranges->nextElement(), UNO_QUERY);
    if (!range.is()) continue;
    Portion portion = read_portion(range, names);
    if (portion.text.isEmpty()) continue;
    whole.append(portion.text);
    portions.push_back(std::move(portion));
  }
  const rtl::OUString text = whole.makeStringAndClear();
  const std::vector<sal_Int16> scripts = scripts_of(text, breaks);
  std::size_t offset = 0;
  for (const auto& portion : portions) {
    const auto length = static_cast<std::size_t>(portion.text.getLength());
    for (std::size_t start = 0; start < length;) {
      const sal_Int16 type = scripts[offset + start];
      std::size_t end = start + 1;
      while (end < length && scripts[offset + end] == type) ++end;
      // The properties and heights of each script, in the order of CHARACTER_PROPERTIES.
      const std::size_t which = type == script::ASIAN ? 1 : type == script::COMPLEX ? 2 : 0;
      spans.push_back({.text = utf8(portion.text.copy(static_cast<sal_Int32>(start), static_cast<sal_Int32>(end - start))),
                       .font_asian = portion.fonts[1],
                       .font_western = portion.fonts[0],
                       .font_complex = portion.fonts[2],
                       .height = portion.heights[which]});
      start = end;
    }
    offset += length;
  }
}

// Appends the spans of a text: each paragraph followed by its end, each table cell's paragraphs
// followed by the cell's end.
void read_text(const Reference<css::text::XText>& text, const Reference<css::i18n::XBreakIterator>& breaks,
               std::vector<ShapeTextSpan>& spans) {
  Reference<css::container::XEnumerationAccess> access(text, UNO_QUERY_THROW);
  const Reference<css::container::XEnumeration> elements = access->createEnumeration();
  while (elements->hasMoreElements()) {
    Reference<css::uno::XInterface> element(elements->nextElement(), UNO_QUERY);
    if (Reference<css::text::XTextTable> table{element, UNO_QUERY}; table.is()) {
      for (const rtl::OUString& name : table->getCellNames()) {
        Reference<css::text::XText> cell(table->getCellByName(name), UNO_QUERY);
        if (cell.is()) read_text(cell, breaks, spans);
        push_break(spans, "\a");
      }
      continue;
    }
    if (Reference<css::container::XEnumerationAccess> paragraph{element, UNO_QUERY}; paragraph.is())
      read_paragraph(paragraph, breaks, spans);
    push_break(spans, "\r");
  }
}

// The text a shape holds: a text box's (the frame linked to the shape), a text frame's, or the
// shape's own; null for a shape without text.
Reference<css::text::XText> text_of(const Reference<css::uno::XInterface>& shape) {
  Reference<css::beans::XPropertySet> properties(shape, UNO_QUERY);
  if (properties.is()) {
    const Reference<css::beans::XPropertySetInfo> info = properties->getPropertySetInfo();
    if (info.is() && info->hasPropertyByName("TextBox") && info->hasPropertyByName("TextBoxContent")) {
      bool text_box = false;
      if ((properties->getPropertyValue("TextBox") >>= text_box) && text_box) {
        Reference<css::text::XTextFrame> frame(properties->getPropertyValue("TextBoxContent"), UNO_QUERY);
        if (frame.is()) return frame->getText();
      }
    }
  }
  if (Reference<css::text::XTextFrame> frame{shape, UNO_QUERY}; frame.is()) return frame->getText();
  return Reference<css::text::XText>(shape, UNO_QUERY);
}

// The page of a shape's anchor: the anchor page of a shape anchored to the page, else the page on
// which the layout puts the anchor's text; nullopt when neither is known.
std::optional<int> anchor_page(const Reference<css::uno::XInterface>& shape,
                               const Reference<css::text::XTextViewCursor>& cursor) {
  try {
    Reference<css::beans::XPropertySet> properties(shape, UNO_QUERY);
    css::text::TextContentAnchorType anchoring = css::text::TextContentAnchorType_AT_PARAGRAPH;
    if (properties.is() && (properties->getPropertyValue("AnchorType") >>= anchoring) &&
        anchoring == css::text::TextContentAnchorType_AT_PAGE) {
      sal_Int16 page = 0;
      properties->getPropertyValue("AnchorPageNo") >>= page;
      return page > 0 ? std::optional<int>(page) : std::nullopt;
    }
    Reference<css::text::XTextContent> content(shape, UNO_QUERY);
    Reference<css::text::XPageCursor> pages(cursor, UNO_QUERY);
    if (!content.is() || !pages.is()) return std::nullopt;
    const Reference<css::text::XTextRange> anchor = content->getAnchor();
    if (!anchor.is()) return std::nullopt;
    cursor->gotoRange(anchor, false);
    const int page = pages->getPage();
    return page > 0 ? std::optional<int>(page) : std::nullopt;
  } catch (const css::lang::DisposedException&) {
    throw;
  } catch (const css::uno::Exception&) {
    return std::nullopt;
  }
}

struct ShapeReader {
  Reference<css::i18n::XBreakIterator> breaks;
  Reference<css::text::XTextViewCursor> cursor;  // null when the document has no view
  std::vector<ShapeText> shapes;

  // Reads one shape of the draw page or of a group; members of a group take its anchor's page.
  void read(const Reference<css::uno::XInterface>& shape, const std::optional<std::optional<int>>& group_page) {
    if (!shape.is()) return;
    if (Reference<css::drawing::XShapes> group{shape, UNO_QUERY}; group.is()) {
      const std::optional<int> page = group_page ? *group_page : anchor_page(shape, cursor);
      try {
        for (sal_Int32 i = 0; i < group->getCount(); ++i)
          read(Reference<css::uno::XInterface>(group->getByIndex(i), UNO_QUERY), page);
      } catch (const css::lang::DisposedException&) {
        throw;
      } catch (const css::uno::Exception&) {
        // The members read before the failure stay.
      }
      return;
    }
    ShapeText item;
    try {
      const Reference<css::text::XText> text = text_of(shape);
      if (!text.is()) return;
      if (Reference<css::container::XNamed> named{shape, UNO_QUERY}; named.is()) item.name = utf8(named->getName());
      item.page = group_page ? *group_page : anchor_page(shape, cursor);
      read_text(text, breaks, item.spans);
    } catch (const css::lang::DisposedException&) {
      throw;
    } catch (const css::uno::Exception&) {
      // A failure inside a shape ends that shape; what was read of it stays.
    }
    if (!item.spans.empty()) shapes.push_back(std::move(item));
  }
};

// The most bytes one block of the bridge's protocol may announce. The UNO runtime reads a block
// into a buffer of the size its header announces, zero-filled before the first byte arrives, so a
// peer that sends noise (0x7f7f7f7f bytes announced) had the program fill 2 GiB and wait for
// bytes that never came: tens of seconds and 2 GiB on a loaded machine. The office's largest
// answers (the page script's for the longest document the check takes, a document's shape texts
// within the input limits) stay far below this.
constexpr sal_Int32 MOST_BLOCK_BYTES = 256 * 1024 * 1024;

// The connection the bridge talks through: the pipe's own, with reads of more than
// MOST_BLOCK_BYTES refused before any buffer is made (the bridge then ends, as on a lost
// connection).
class BoundedConnection : public cppu::WeakImplHelper1<css::connection::XConnection> {
 public:
  explicit BoundedConnection(Reference<css::connection::XConnection> connection)
      : connection_(std::move(connection)) {}

  sal_Int32 SAL_CALL read(css::uno::Sequence<sal_Int8>& bytes, sal_Int32 count) override {
    if (count < 0 || count > MOST_BLOCK_BYTES)
      throw css::io::IOException(rtl::OUString("the peer announced a block of ") + rtl::OUString::number(count) +
                                 rtl::OUString(" bytes, more than the bridge reads"));
    return connection_->read(bytes, count);
  }
  void SAL_CALL write(const css::uno::Sequence<sal_Int8>& bytes) override { connection_->write(bytes); }
  void SAL_CALL flush() override { connection_->flush(); }
  void SAL_CALL close() override { connection_->close(); }
  rtl::OUString SAL_CALL getDescription() override { return connection_->getDescription(); }

 private:
  const Reference<css::connection::XConnection> connection_;
};

}  // namespace

struct OfficeBridge::State {
  Reference<css::uno::XComponentContext> local;
  Reference<css::connection::XConnector> connector;
  Reference<css::bridge::XBridgeFactory2> bridges;
  Reference<css::uno::XComponentContext> remote;
  Reference<css::frame::XDesktop2> desktop;
  Reference<css::script::provider::XScript> page_script;  // found on the first use per connection
};

OfficeBridge::OfficeBridge(const std::filesystem::path& program_folder) : state_(std::make_unique<State>()) {
  // The UNO runtime writes to its pipes without suppressing SIGPIPE: an office (or anything else
  // at the other end) that closes its end would otherwise end this whole program on the next
  // write. Ignored process-wide; a write to a closed pipe then fails with EPIPE, which every
  // writer of the program handles.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
  try {
    // The office's own API types (offapi) beside the runtime's: the bridge marshals calls by them.
    rtl::Bootstrap::set("URE_MORE_TYPES", ou(soffice_support::file_url(program_folder / "types" / "offapi.rdb")));
    state_->local = cppu::defaultBootstrap_InitialComponentContext(ou(soffice_support::file_url(program_folder / "unorc")));
    state_->connector = css::connection::Connector::create(state_->local);
    state_->bridges = css::bridge::BridgeFactory::create(state_->local);
  } catch (const css::uno::Exception& error) {
    throw BridgeError(message_of(error));
  }
}

OfficeBridge::~OfficeBridge() {
  disconnect();
  try {
    state_->connector.clear();
    state_->bridges.clear();
    Reference<css::lang::XComponent> local(state_->local, UNO_QUERY);
    state_->local.clear();
    if (local.is()) local->dispose();
  } catch (const css::uno::Exception&) {
  }
}

bool OfficeBridge::connect(const std::string& pipe_name) {
  disconnect();
  try {
    // As the URL resolver does for "uno:pipe,name=…;urp;StarOffice.ComponentContext", with the
    // bridge's reads bounded.
    const Reference<css::connection::XConnection> connection = state_->connector->connect(ou("pipe,name=" + pipe_name));
    const Reference<css::bridge::XBridge> bridge =
        state_->bridges->createBridge(rtl::OUString(), "urp", new BoundedConnection(connection), nullptr);
    Reference<css::uno::XComponentContext> context(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
    state_->desktop = css::frame::Desktop::create(context);
    state_->remote = context;
    return true;
  } catch (const css::connection::NoConnectException&) {
    return false;
  } catch (const css::uno::Exception& error) {
    throw BridgeError(message_of(error));
  }
}

bool OfficeBridge::connected() const noexcept { return state_->desktop.is(); }

void OfficeBridge::disconnect() noexcept {
  try {
    state_->page_script.clear();
    state_->desktop.clear();
    state_->remote.clear();
  } catch (...) {
  }
}

void OfficeBridge::terminate_office() noexcept {
  try {
    if (state_->desktop.is()) state_->desktop->terminate();
  } catch (const css::uno::Exception&) {
  }
  disconnect();
}

int OfficeBridge::refresh_indexes(const std::string& source_url, const std::string& target_url,
                                  const std::string& filter) {
  int contents = 0;
  with_document(state_->desktop, source_url, false, [&](const Reference<css::lang::XComponent>& document) {
    Reference<css::container::XIndexAccess> indexes =
        Reference<css::text::XDocumentIndexesSupplier>(document, UNO_QUERY_THROW)->getDocumentIndexes();
    for (int pass = 0; pass < 2; ++pass) {
      contents = 0;
      for (sal_Int32 i = 0; i < indexes->getCount(); ++i) {
        Reference<css::util::XRefreshable> index(indexes->getByIndex(i), UNO_QUERY_THROW);
        index->refresh();
        Reference<css::lang::XServiceInfo> info(index, UNO_QUERY);
        if (info.is() && info->supportsService("com.sun.star.text.ContentIndex")) ++contents;
      }
      Reference<css::text::XTextFieldsSupplier> fields(document, UNO_QUERY);
      if (fields.is()) {
        Reference<css::util::XRefreshable> refreshable(fields->getTextFields(), UNO_QUERY);
        if (refreshable.is()) refreshable->refresh();
      }
    }
    const auto store = properties({property("FilterName", css::uno::Any(ou(filter)))});
    Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)->storeToURL(ou(target_url), store);
  });
  return contents;
}

void OfficeBridge::convert(const std::string& source_url, const std::string& target_url, const std::string& filter,
                           const std::vector<BooleanOption>& filter_data) {
  with_document(state_->desktop, source_url, true, [&](const Reference<css::lang::XComponent>& document) {
    std::vector<css::beans::PropertyValue> options;
    for (const auto& option : filter_data) options.push_back(property(option.name.c_str(), css::uno::Any(option.value)));
    const auto store = properties({
        property("FilterName", css::uno::Any(ou(filter))),
        property("FilterData", css::uno::Any(properties(options))),
    });
    Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)->storeToURL(ou(target_url), store);
  });
}

std::string OfficeBridge::run_page_script(const std::string& source_url, const std::string& script_uri,
                                          const std::string& request) {
  if (!state_->desktop.is()) throw BridgeError("未连接 LibreOffice");
  // The script loads the document itself, answers and closes it on the office's main thread
  // (office_pages.h); a document it cannot open is its answer, not its failure.
  rtl::OUString text;
  try {
    if (!state_->page_script.is()) {
      try {
        const Reference<css::script::provider::XScriptProvider> provider =
            css::script::provider::theMasterScriptProviderFactory::get(state_->remote)
                ->createScriptProvider(css::uno::Any(rtl::OUString()));
        state_->page_script = provider->getScript(ou(script_uri));
      } catch (const css::lang::DisposedException&) {
        throw;
      } catch (const css::uno::Exception& error) {
        throw BridgeError(message_of(error), false, true, true);
      }
    }
    css::uno::Sequence<css::uno::Any> arguments(2);
    arguments.getArray()[0] <<= ou(source_url);
    arguments.getArray()[1] <<= ou(request);
    css::uno::Sequence<sal_Int16> out_indexes;
    css::uno::Sequence<css::uno::Any> out_values;
    if (!(state_->page_script->invoke(arguments, out_indexes, out_values) >>= text))
      throw BridgeError("LibreOffice 的页码脚本没有给出结果", false, true);
  } catch (const css::lang::DisposedException& error) {
    throw BridgeError(message_of(error), true);
  } catch (const css::uno::Exception& error) {
    throw BridgeError(message_of(error), false, true);
  }
  return utf8(text);
}

std::vector<ShapeText> OfficeBridge::read_shape_texts(const std::string& source_url) {
  ShapeReader reader;
  with_document(state_->desktop, source_url, true, [&](const Reference<css::lang::XComponent>& document) {
    reader.breaks = css::i18n::BreakIterator::create(state_->remote);
    // The view's cursor finds the page of an anchor; a document loaded without a view has none.
    if (Reference<css::frame::XModel> model{document, UNO_QUERY}; model.is()) {
      Reference<css::text::XTextViewCursorSupplier> view(model->getCurrentController(), UNO_QUERY);
      if (view.is()) reader.cursor = view->getViewCursor();
    }
    // A text document has the one draw page of this (deprecated, never replaced) supplier.
    Reference<css::drawing::XDrawPageSupplier> supplier(document, UNO_QUERY_THROW);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const Reference<css::drawing::XDrawPage> page = supplier->getDrawPage();
#pragma GCC diagnostic pop
    for (sal_Int32 i = 0; page.is() && i < page->getCount(); ++i)
      reader.read(Reference<css::uno::XInterface>(page->getByIndex(i), UNO_QUERY), std::nullopt);
  });
  return std::move(reader.shapes);
}

}  // namespace tessaly::layout
