#include "ui_qt/app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/app/user_paths.h"

namespace tessaly::single_instance {

namespace {

QByteArray strip(const QByteArray& bytes) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  qsizetype begin = 0;
  qsizetype end = bytes.size();
  while (begin < end && is_space(bytes[begin])) ++begin;
  while (end > begin && is_space(bytes[end - 1])) --end;
  return bytes.mid(begin, end - begin);
}

// A folder that only this user can enter: a real folder (no link), owned by this user, with no
// access for anyone else.
bool is_private_folder(const QByteArray& path) {
  struct stat status {};
  return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 077) == 0;
}

// The folder of the lock and the channel: the user's runtime folder (XDG_RUNTIME_DIR) when it is
// private to this user, else "run" in the per-user local folder, made owner-only. Never a shared
// folder such as /tmp, where another user could make the names first. Throws std::runtime_error
// with a Chinese message when the folder cannot be made private to this user.
QString runtime_folder() {
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty() && xdg.startsWith('/') && is_private_folder(xdg)) return QString::fromLocal8Bit(xdg);
  const std::filesystem::path folder = user_paths::build_user_data_paths().temp().parent_path() / "run";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const QByteArray path = QByteArray::fromStdString(folder.string());
  struct stat status {};
  // A folder of this user's own with too wide a mode is narrowed; one of another user (or a link)
  // is refused.
  if (::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
      (status.st_mode & 077) != 0)
    ::chmod(path.constData(), 0700);
  if (!is_private_folder(path)) {
    throw std::runtime_error("无法建立程序重复启动监听：文件夹 " + folder.string() +
                             " 不属于当前用户，或其他用户也能进入，程序不在其中放置启动锁。");
  }
  return QString::fromStdString(folder.string());
}

void tell_holder_to_come_forward(const QString& server_name) {
  QLocalSocket socket;
  socket.connectToServer(socket_path(server_name));
  if (!socket.waitForConnected(ACTIVATION_TIMEOUT_MS)) return;
  socket.write("activate");
  socket.waitForBytesWritten(ACTIVATION_TIMEOUT_MS);
  socket.disconnectFromServer();
}

}  // namespace

QString user_scoped_name(const QString& server_name) {
  return server_name + QLatin1Char('_') + QString::number(static_cast<qulonglong>(::getuid()));
}

QString socket_path(const QString& server_name) {
  return QDir(runtime_folder()).filePath(user_scoped_name(server_name) + QStringLiteral(".sock"));
}

SingleInstanceCoordinator::SingleInstanceCoordinator(const QString& server_name)
    : server_name_(server_name),
      lock_file_(std::make_unique<QLockFile>(QDir(runtime_folder()).filePath(user_scoped_name(server_name) + QStringLiteral(".lock")))) {
  // The lock file is the lock that survives nothing: a holder that died leaves a stale file,
  // which tryLock recognises by its process id and takes over.
  lock_file_->setStaleLockTime(0);
}

SingleInstanceCoordinator::~SingleInstanceCoordinator() {
  if (server_) server_->close();
  lock_file_->unlock();
}

std::unique_ptr<SingleInstanceCoordinator> SingleInstanceCoordinator::acquire(const QString& server_name) {
  std::unique_ptr<SingleInstanceCoordinator> coordinator(new SingleInstanceCoordinator(server_name));
  if (!coordinator->lock_file_->tryLock(0)) {
    tell_holder_to_come_forward(server_name);
    return nullptr;
  }
  const QString path = socket_path(server_name);
  QLocalServer::removeServer(path);
  coordinator->server_ = new QLocalServer(coordinator.get());
  coordinator->server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!coordinator->server_->listen(path)) throw std::runtime_error("无法建立程序重复启动监听。");
  connect(coordinator->server_, &QLocalServer::newConnection, coordinator.get(),
          &SingleInstanceCoordinator::on_new_connection);
  return coordinator;
}

void SingleInstanceCoordinator::set_command_handlers(std::function<void()> activate,
                                                     std::function<bool()> shutdown_for_uninstall) {
  shutdown_handler_ = std::move(shutdown_for_uninstall);
  set_activation_handler(std::move(activate));
}

void SingleInstanceCoordinator::set_activation_handler(std::function<void()> handler) {
  activation_handler_ = std::move(handler);
  if (activation_pending_ && activation_handler_) {
    activation_pending_ = false;
    QTimer::singleShot(0, this, [this] {
      if (activation_handler_) activation_handler_();
    });
  }
}

void SingleInstanceCoordinator::on_new_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    open_connections_.insert(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { process(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { on_disconnected(socket); });
    if (socket->bytesAvailable() > 0) process(socket);
  }
}

void SingleInstanceCoordinator::process(QLocalSocket* socket) {
  if (!open_connections_.remove(socket)) return;
  const QByteArray answer = dispatch(strip(socket->readAll()));
  socket->write(answer);
  socket->flush();
  socket->disconnectFromServer();
}

void SingleInstanceCoordinator::on_disconnected(QLocalSocket* socket) {
  if (open_connections_.remove(socket)) {
    const QByteArray waiting = socket->readAll();
    if (waiting.isEmpty()) {
      start_activation();  // a connection that closes without a word asks to come forward
    } else {
      dispatch(strip(waiting));
    }
  }
  socket->deleteLater();
}

QByteArray SingleInstanceCoordinator::dispatch(const QByteArray& command) {
  if (command == "activate") {
    start_activation();
    return "accepted";
  }
  if (command == "shutdown_for_uninstall") {
    if (!shutdown_handler_) return "blocked";
    return shutdown_handler_() ? "accepted" : "blocked";
  }
  return "invalid";
}

void SingleInstanceCoordinator::start_activation() {
  if (!activation_handler_) {
    activation_pending_ = true;
    return;
  }
  activation_handler_();
}

QString send_command(const QString& server_name, const QString& command, int timeout_ms) {
  const QString invalid = QStringLiteral("invalid");
  for (QChar c : command) {
    if (c.unicode() > 0x7F) return invalid;
  }
  const QByteArray bytes = command.toLatin1();
  if (bytes.size() > MAX_COMMAND_BYTES) return invalid;
  QString path;
  try {
    path = socket_path(server_name);
  } catch (const std::runtime_error&) {
    return QStringLiteral("not_running");  // no instance of this user listens in a folder that is not its own
  }
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeout_ms)) return QStringLiteral("not_running");
  socket.write(bytes);
  if (!bytes.isEmpty() && !socket.waitForBytesWritten(timeout_ms)) {
    socket.abort();
    return invalid;
  }
  if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeout_ms)) {
    socket.abort();
    return invalid;
  }
  QByteArray answer = socket.readAll();
  socket.disconnectFromServer();
  answer = strip(answer);
  QString text;
  for (char c : answer) text.append(static_cast<unsigned char>(c) < 0x80 ? QChar::fromLatin1(c) : QChar(0xFFFD));
  if (text == QLatin1String("accepted") || text == QLatin1String("blocked") || text == QLatin1String("invalid")) return text;
  return invalid;
}

bool wait_for_server_stop(const QString& server_name, int timeout_ms, int poll_interval_ms) {
  const QDeadlineTimer deadline(timeout_ms);
  const int step = std::min(std::max(poll_interval_ms, 100), 250);
  while (!deadline.hasExpired()) {
    if (send_command(server_name, QStringLiteral("probe"), step) == QLatin1String("not_running")) return true;
    QThread::msleep(static_cast<unsigned long>(std::max(poll_interval_ms, 0)));
  }
  return false;
}

}  // namespace tessaly::single_instance
