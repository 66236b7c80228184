#include "engine/layout/office_bridge.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XDocumentIndexesSupplier.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <functional>

#include "engine/layout/soffice_support.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's built-in suppressions of every program that can talk to the office: the UNO
// runtime keeps the type descriptions it builds from the type libraries (and their names) in
// caches it never frees before the process ends. Only frames of the UNO runtime's own libraries
// are matched.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libuno_cppu.so\n"
         "leak:libuno_sal.so\n";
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

}  // namespace

struct OfficeBridge::State {
  Reference<css::uno::XComponentContext> local;
  Reference<css::bridge::XUnoUrlResolver> resolver;
  Reference<css::frame::XDesktop2> desktop;
};

OfficeBridge::OfficeBridge(const std::filesystem::path& program_folder) : state_(std::make_unique<State>()) {
  try {
    // The office's own API types (offapi) beside the runtime's: the bridge marshals calls by them.
    rtl::Bootstrap::set("URE_MORE_TYPES", ou(soffice_support::file_url(program_folder / "types" / "offapi.rdb")));
    state_->local = cppu::defaultBootstrap_InitialComponentContext(ou(soffice_support::file_url(program_folder / "unorc")));
    state_->resolver = css::bridge::UnoUrlResolver::create(state_->local);
  } catch (const css::uno::Exception& error) {
    throw BridgeError(message_of(error));
  }
}

OfficeBridge::~OfficeBridge() {
  disconnect();
  try {
    state_->resolver.clear();
    Reference<css::lang::XComponent> local(state_->local, UNO_QUERY);
    state_->local.clear();
    if (local.is()) local->dispose();
  } catch (const css::uno::Exception&) {
  }
}

bool OfficeBridge::connect(const std::string& pipe_name) {
  disconnect();
  try {
    Reference<css::uno::XInterface> remote =
        state_->resolver->resolve(ou("uno:pipe,name=" + pipe_name + ";urp;StarOffice.ComponentContext"));
    Reference<css::uno::XComponentContext> context(remote, UNO_QUERY_THROW);
    state_->desktop = css::frame::Desktop::create(context);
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
    state_->desktop.clear();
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

}  // namespace tessaly::layout
