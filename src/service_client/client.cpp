/*
 * Sends one JSON request over HTTP and waits for the whole answer, although Qt delivers it through
 * signals. The request method runs a local event loop until the reply finishes, while its lambdas
 * collect the body and abort on time-out or excess size. It then sorts the result in a fixed
 * order: aborted, unanswered, refused by status, and last decoded as JSON. Refusals go through
 * error_from_response, which looks for a code and a message in the body.
 */
#include "service_client/client.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include "engine/base/text.h"

namespace tessaly::service_client {

namespace {

// The text of a JSON member: the fallback when it is missing, null or empty text.
std::string member_text(const json::Value& object, const char* key, const std::string& fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (it->is_string()) {
    const auto& value = it->get_ref<const std::string&>();
    return value.empty() ? fallback : value;
  }
  // A value that is not text, such as a numeric code, goes this way instead of being replaced by
  // the fallback.
  return json::to_display_text(*it);
}

// UTF-8 with every invalid byte replaced, for texts that are only shown.
std::string lenient_utf8(std::string_view bytes) { return text::from_u32(text::to_u32(bytes)); }

// Why reading ended. Finished is also the value while the request still runs, so any other value
// means that stop() has aborted it.
enum class Outcome { Finished, TimedOut, TooLarge };

}  // namespace

// The URL is read from config_, since the parameter has been moved from by then; config_ must
// therefore stay declared before base_url_. Trailing slashes go because UPDATE_PATH starts with
// one.
ServiceClient::ServiceClient(ClientConfig config)
    : config_(std::move(config)), base_url_(text::rstrip(config_.service_url(), "/")) {}

json::Value ServiceClient::check_for_updates() { return request("GET", UPDATE_PATH); }

json::Value ServiceClient::request(std::string_view method, std::string_view path,
                                   const std::optional<json::Value>& payload) const {
  const QUrl url(QString::fromStdString(base_url_ + std::string(path)), QUrl::StrictMode);
  if (!url.isValid()) throw errors::ValueError("Invalid service URL: " + base_url_ + std::string(path));

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
#if QT_CONFIG(ssl)
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);
#endif

  const QByteArray verb = QByteArray::fromStdString(std::string(method));
  const QByteArray body = payload ? QByteArray::fromStdString(json::dumps(*payload)) : QByteArray();

  // A manager per request: no connection is kept between requests.
  QNetworkAccessManager manager;
  // The manager is the reply's parent and frees it when this method returns or throws.
  QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);

  Outcome outcome = Outcome::Finished;
  QByteArray data;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  // The first reason wins. It is recorded before abort(), because abort() emits finished and can
  // bring the other handlers back in here.
  const auto stop = [&](Outcome why) {
    if (outcome != Outcome::Finished) return;
    outcome = why;
    reply->abort();
  };
  // The answer is read as it arrives and dropped once it passes the limit.
  const auto take = [&] {
    if (outcome != Outcome::Finished) return;
    // One byte past the limit is enough to notice an excess: with 1,048,000 bytes held, at most
    // 577 more are read. A body of exactly 1,048,576 bytes passes.
    data += reply->read(static_cast<qint64>(MAX_RESPONSE_BYTES) + 1 - data.size());
    if (static_cast<std::size_t>(data.size()) > MAX_RESPONSE_BYTES) stop(Outcome::TooLarge);
  };
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(Outcome::TimedOut); });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toULongLong() > MAX_RESPONSE_BYTES) stop(Outcome::TooLarge);
  });
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(config_.timeout_seconds() * 1000);
  // A reply that has already finished does not emit finished again, so entering the loop then
  // could wait forever.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  deadline.stop();
  // Picks up bytes that are still unread when the loop ends. The limit applies here too, so
  // outcome can still turn into TooLarge; after an abort this does nothing.
  take();

  const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = status_attribute.isValid() ? status_attribute.toInt() : 0;
  const QNetworkReply::NetworkError error = reply->error();

  if (outcome == Outcome::TimedOut) {
    throw ServiceClientError(0, "NETWORK_TIMEOUT",
                             "连接服务超时（" + std::to_string(config_.timeout_seconds()) + " 秒内没有完成）。");
  }
  if (outcome == Outcome::TooLarge) {
    throw ServiceClientError(status, "RESPONSE_TOO_LARGE", "服务返回的内容超过 1 MiB，已停止读取。");
  }
  // Errors below 200 are connection, proxy and redirect failures; the others come with an answer.
  const bool answered = status_attribute.isValid() && (error == QNetworkReply::NoError || error >= 200);
  if (!answered) {
    throw ServiceClientError(0, "NETWORK_ERROR", "无法连接服务：" + reply->errorString().toStdString());
  }
  if (status < 200 || status >= 300) throw error_from_response(status, data.toStdString());
  if (error != QNetworkReply::NoError) {
    throw ServiceClientError(0, "NETWORK_ERROR", "无法连接服务：" + reply->errorString().toStdString());
  }
  if (data.isEmpty()) return json::Value::object();
  return json::loads(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
}

// Always yields a usable message. For status 502, a body that is not JSON becomes the message
// itself, while an empty body, JSON that is not an object, or an object without a message gives
// "HTTP 502".
ServiceClientError ServiceClient::error_from_response(int status, const std::string& body) {
  const std::string text = lenient_utf8(body);
  const std::string fallback = "HTTP " + std::to_string(status);
  json::Value payload;
  try {
    payload = json::loads(text);
  } catch (const std::exception&) {
    return ServiceClientError(status, "HTTP_ERROR", text.empty() ? fallback : text);
  }
  if (!payload.is_object()) return ServiceClientError(status, "HTTP_ERROR", fallback);
  return ServiceClientError(status, member_text(payload, "code", "HTTP_ERROR"), member_text(payload, "message", fallback));
}

}  // namespace tessaly::service_client
