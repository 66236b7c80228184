/*
 * Drives the service client against a real HTTP server on the loopback interface and checks what
 * it sends, how it decodes answers and which errors it raises. A case builds a canned answer,
 * starts a LocalHttpServer with it, points a client at the server's base URL and makes one call.
 * The server lives in the test's own thread, so its slots run only while that thread processes Qt
 * events, as it must during the client's call. The requests the server recorded are examined once
 * the call has returned.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/app/update_service.h"
#include "service_client/client.h"

namespace tessaly {
namespace {

using service_client::ClientConfig;
using service_client::ServiceClient;
using service_client::ServiceClientError;

// The static locals are built on the first call and later calls do nothing, so any case can run
// first or alone. QCoreApplication keeps a reference to argc and uses argv for its whole life,
// which is why these are static as well.
void ensure_application() {
  static int argc = 1;
  static char name[] = "test_service_client";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// With with_length false no Content-Length is sent, so only the closing of the connection marks
// the end of the body. An empty body with with_length true still declares a length of 0.
QByteArray http_answer(int status, const QByteArray& body, bool with_length = true,
                       const QByteArray& content_type = "application/json") {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + content_type +
                    "\r\nConnection: close\r\n";
  if (with_length) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  return head + "\r\n" + body;
}

// An HTTP server on 127.0.0.1 (an ephemeral port) for one test. It answers every request with
// one canned answer, or never answers when the answer is empty, keeps the requests it received,
// accepts a bounded number of connections and requests, and shuts itself down after a while.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(QByteArray answer) : answer_(std::move(answer)) {
    ensure_application();
    // Port 0 lets the system pick a free port; base_url() reads the chosen one back, so it is
    // meaningful only after this call.
    if (!server_.listen(QHostAddress(QHostAddress::LocalHost), 0)) throw std::runtime_error("cannot listen");
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
    lifetime_.setSingleShot(true);
    QObject::connect(&lifetime_, &QTimer::timeout, [this] { stop(); });
    lifetime_.start(30000);
  }
  ~LocalHttpServer() { stop(); }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
  const std::vector<QByteArray>& requests() const { return requests_; }

 private:
  static constexpr int MAX_CONNECTIONS = 4;
  static constexpr qsizetype MAX_REQUEST_BYTES = 64 * 1024;

  // One signal may stand for several waiting connections, so the loop takes them until none is
  // left.
  void accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // stop() finds open sockets by looking through the children of server_, so each socket has
      // to be one.
      socket->setParent(&server_);
      // The count covers the server's whole life and never goes down when a connection closes:
      // connections one to four are served, the fifth is aborted.
      if (++connections_ > MAX_CONNECTIONS) {
        socket->abort();
        continue;
      }
      // A request can arrive in several pieces. Each connection gets its own buffer, kept alive by
      // the lambda that captures it.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        // The limit counts head and body together, and an oversized request is dropped without
        // being recorded.
        if (buffer->size() > MAX_REQUEST_BYTES) {
          socket->abort();
          return;
        }
        const qsizetype head_end = buffer->indexOf("\r\n\r\n");
        if (head_end < 0) return;
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. 15 is the length of "content-length:". Without that header the length stays 0,
        // so a GET is complete at its blank line.
        for (const QByteArray& line : buffer->left(head_end).split('\n')) {
          if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 skips the blank line's separator: with head_end at 100 and a length of 20, the
        // request is complete at 124 bytes.
        if (buffer->size() < head_end + 4 + length) return;
        // Recorded before the answer is sent, so a client that has its answer, or gave up waiting
        // for one, can be checked against requests().
        requests_.push_back(*buffer);
        buffer->clear();
        if (answer_.isEmpty()) return;  // never answers
        socket->write(answer_);
        // Pending bytes are still written before the socket closes, and that close ends a body
        // sent without a length.
        socket->disconnectFromHost();
      });
    }
  }

  // Runs from the timer or the destructor, possibly both; the second run finds the server already
  // closed.
  void stop() {
    server_.close();
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) socket->abort();
  }

  QByteArray answer_;
  QTcpServer server_;
  QTimer lifetime_;
  int connections_ = 0;
  std::vector<QByteArray> requests_;
};

ClientConfig config_for(const std::string& url, int timeout_seconds = 8) {
  return ClientConfig(url, "tessaly", timeout_seconds, "development", "");
}

// Exposes the shared request for the payload case.
class TestClient : public ServiceClient {
 public:
  using ServiceClient::request;
  using ServiceClient::ServiceClient;
};

TEST(ServiceClient, GetsTheUpdateManifestFromTheBaseUrl) {
  LocalHttpServer server(http_answer(200, R"({"product_code": "tessaly", "latest_version": "1.2"})"));
  // The two extra slashes must not reach the request line: the path checked below begins with a
  // single one.
  auto client = std::make_shared<ServiceClient>(config_for(server.base_url() + "//"));
  update_service::UpdateService service(client, "tessaly", {});
  auto result = service.check("1.1.0");
  EXPECT_TRUE(result.update_available());
  EXPECT_EQ(result.latest_version(), "1.2");
  ASSERT_EQ(server.requests().size(), 1u);
  const QByteArray& request = server.requests()[0];
  EXPECT_TRUE(request.startsWith("GET /api/client/update HTTP/1.1\r\n")) << request.toStdString();
  EXPECT_TRUE(request.toLower().contains("\r\ncontent-type: application/json\r\n")) << request.toStdString();
}

// The non-ASCII key and value must arrive as raw UTF-8 bytes, not as escapes. Matching from the
// blank line to the end of the request also shows that nothing surrounds the JSON text.
TEST(ServiceClient, SendsAPayloadAsUtf8Json) {
  LocalHttpServer server(http_answer(200, R"({"ok": true})"));
  TestClient client(config_for(server.base_url()));
  json::Value payload = json::Value::object();
  payload["名称"] = "中文";
  EXPECT_EQ(client.request("POST", "/api/echo", payload), json::loads(R"({"ok": true})"));
  ASSERT_EQ(server.requests().size(), 1u);
  const QByteArray& request = server.requests()[0];
  EXPECT_TRUE(request.startsWith("POST /api/echo HTTP/1.1\r\n")) << request.toStdString();
  EXPECT_TRUE(request.endsWith("\r\n\r\n{\"名称\": \"中文\"}")) << request.toStdString();
}

TEST(ServiceClient, SuccessfulAnswersAreDecodedWithinTheSizeLimit) {
  const qsizetype limit = static_cast<qsizetype>(service_client::MAX_RESPONSE_BYTES);
  // The two quotes plus limit - 2 letters make exactly limit bytes. The failing cases add one
  // space, which is still valid JSON, so only the size can be the reason for the error.
  const QByteArray largest = "\"" + QByteArray(limit - 2, 'a') + "\"";
  struct Case {
    const char* name;
    QByteArray answer;
    std::string expected_json;  // empty: must fail with `code`
    std::string code = "";
  } cases[] = {
      {"empty body is an empty object", http_answer(200, ""), "{}"},
      {"other success status", http_answer(201, "[1, 2]"), "[1, 2]"},
      {"body of exactly the limit", http_answer(200, largest), "\"" + std::string(limit - 2, 'a') + "\""},
      {"declared length over the limit", http_answer(200, largest + " "), "", "RESPONSE_TOO_LARGE"},
      {"undeclared length over the limit", http_answer(200, largest + " ", false), "", "RESPONSE_TOO_LARGE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(c.answer);
    ServiceClient client(config_for(server.base_url()));
    if (c.code.empty()) {
      EXPECT_EQ(client.check_for_updates(), json::loads(c.expected_json));
    } else {
      try {
        client.check_for_updates();
        ADD_FAILURE() << "no error";
      } catch (const ServiceClientError& e) {
        EXPECT_EQ(e.code(), c.code);
        // The error keeps the HTTP status the server gave, although that status reports success.
        EXPECT_EQ(e.status(), 200);
      }
    }
  }
  LocalHttpServer not_json(http_answer(200, "<html>维护中</html>", true, "text/html"));
  EXPECT_THROW(ServiceClient(config_for(not_json.base_url())).check_for_updates(), errors::ValueError);
}

// Code and message fall back separately: 401 with only a code still gets "HTTP 401" as its
// message, and a null message counts as absent. A numeric code becomes text, JSON that is not an
// object is ignored, and a body that is not JSON becomes the message itself, with an invalid byte
// turned into U+FFFD.
TEST(ServiceClient, ErrorStatusCarriesTheServersCodeAndMessage) {
  struct Case {
    int status;
    QByteArray body;
    const char* code;
    const char* message;
  } cases[] = {
      {500, R"({"code": "SERVICE_DOWN", "message": "服务维护中"})", "SERVICE_DOWN", "服务维护中"},
      {500, "", "HTTP_ERROR", "HTTP 500"},
      {500, "[1, 2]", "HTTP_ERROR", "HTTP 500"},
      {503, R"("busy")", "HTTP_ERROR", "HTTP 503"},
      {404, "no such page", "HTTP_ERROR", "no such page"},
      {400, R"({"message": "请求无效"})", "HTTP_ERROR", "请求无效"},
      {401, R"({"code": "AUTH_REQUIRED"})", "AUTH_REQUIRED", "HTTP 401"},
      {403, R"({"code": 7, "message": null})", "7", "HTTP 403"},
      {502, "bad \xff byte", "HTTP_ERROR", "bad \xEF\xBF\xBD byte"},
      {302, "", "HTTP_ERROR", "HTTP 302"},  // a redirect without a target is an answer too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LocalHttpServer server(http_answer(c.status, c.body));
    ServiceClient client(config_for(server.base_url()));
    try {
      client.check_for_updates();
      ADD_FAILURE() << "no error";
    } catch (const ServiceClientError& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.type_name(), "ServiceClientError");
    }
  }
}

TEST(ServiceClient, NetworkFailuresHaveStatusZero) {
  ensure_application();
  // A port that was just free and is closed again refuses the connection.
  std::string refused_url;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
    refused_url = "http://127.0.0.1:" + std::to_string(probe.serverPort());
  }
  try {
    ServiceClient(config_for(refused_url)).check_for_updates();
    ADD_FAILURE() << "no error";
  } catch (const ServiceClientError& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.code(), "NETWORK_ERROR");
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(std::string(e.what()).rfind("无法连接", 0), 0u) << e.what();
  }

  // The empty answer makes the server read the request and stay quiet. The braces matter: with
  // parentheses this line would declare a function.
  LocalHttpServer silent{QByteArray()};
  try {
    ServiceClient(config_for(silent.base_url(), 1)).check_for_updates();
    ADD_FAILURE() << "no error";
  } catch (const ServiceClientError& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.code(), "NETWORK_TIMEOUT");
    EXPECT_NE(std::string(e.what()).find("超时"), std::string::npos) << e.what();
  }
  // Exactly one request shows that the client did reach the server and did not try again after the
  // timeout.
  EXPECT_EQ(silent.requests().size(), 1u);
}

}  // namespace
}  // namespace tessaly
