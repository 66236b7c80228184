#pragma once
// The single-instance lock and the local command channel of the running instance, and the
// blocking client side used by a second start and by the uninstaller.
//
// Wire format: one command per connection, plain ASCII without terminator, at most 64 bytes
// ("activate", "shutdown_for_uninstall"; anything else is invalid); one ASCII answer ("accepted",
// "blocked", "invalid"), then the server closes. Names are per user: the lock file and the socket
// live in a folder only this user can enter (XDG_RUNTIME_DIR when it is private to the user, else
// "run" in the per-user local folder, owner-only), only the same user may connect, and the names
// carry the user id. The lock file is the one lock: a holder that died leaves a stale file, which
// the next start takes over.
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace tessaly::single_instance {

inline constexpr int MAX_COMMAND_BYTES = 64;
inline constexpr int ACTIVATION_TIMEOUT_MS = 750;

// The per-user form of a server name: the name, "_" and the user id.
QString user_scoped_name(const QString& server_name);
// Where the local socket of a server name lives (a path in the user's runtime folder).
QString socket_path(const QString& server_name);

class SingleInstanceCoordinator : public QObject {
  Q_OBJECT

 public:
  ~SingleInstanceCoordinator() override;

  // Takes the lock and listens under the name. When another live instance of this user holds
  // the lock, tells it to come forward and returns none. A lock left by an instance that died is
  // cleared. Throws std::runtime_error "无法建立程序重复启动监听。" when listening fails, and
  // one that names the folder when the folder of the lock is not this user's alone.
  static std::unique_ptr<SingleInstanceCoordinator> acquire(const QString& server_name);

  // Stores the shutdown handler, then binds the activation handler.
  void set_command_handlers(std::function<void()> activate, std::function<bool()> shutdown_for_uninstall);
  // An activation that arrived before any handler was bound runs once, from the event loop.
  void set_activation_handler(std::function<void()> handler);
  bool activation_pending() const { return activation_pending_; }
  const QString& server_name() const { return server_name_; }

 private:
  explicit SingleInstanceCoordinator(const QString& server_name);
  void on_new_connection();
  void process(QLocalSocket* socket);
  void on_disconnected(QLocalSocket* socket);
  QByteArray dispatch(const QByteArray& command);
  void start_activation();

  QString server_name_;
  std::unique_ptr<QLockFile> lock_file_;
  QLocalServer* server_ = nullptr;
  std::function<void()> activation_handler_;
  std::function<bool()> shutdown_handler_;
  bool activation_pending_ = false;
  QSet<QLocalSocket*> open_connections_;
};

// Sends one command and returns the answer: "accepted", "blocked", "invalid", or "not_running"
// when no server answered the connection. Blocking; for places without a running event loop.
QString send_command(const QString& server_name, const QString& command, int timeout_ms = 1500);

// Probes until no server answers (true) or timeout_ms has passed (false).
bool wait_for_server_stop(const QString& server_name, int timeout_ms = 15000, int poll_interval_ms = 100);

}  // namespace tessaly::single_instance
