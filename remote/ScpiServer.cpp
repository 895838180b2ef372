// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "remote/Descriptor.h"
#include "remote/WindowInstrument.h"

namespace lfgen::scpi {

// ---- Start -----------------------------------------------------------------------

TScpiServer* StartScpiServer(const TScpiOptions& options) {
  auto* server = new TScpiServer(QCoreApplication::instance());
  QString error;
  if (!server->Listen(options.bind, options.port, &error)) {
    std::fprintf(stderr, "lfgen: SCPI server: cannot listen on %s port %u: %s\n",
                 options.bind.toString().toLocal8Bit().constData(), unsigned{options.port},
                 error.toLocal8Bit().constData());
    std::exit(2);
  }
  std::fprintf(stderr, "lfgen: SCPI server listening on %s port %u\n",
               server->Address().toString().toLocal8Bit().constData(), unsigned{server->Port()});
  if (!server->Address().isLoopback()) {
    std::fprintf(stderr,
                 "lfgen: SCPI server: anyone who can reach port %u on this machine can drive the "
                 "generator; there is no authentication\n",
                 unsigned{server->Port()});
  }
  std::fflush(stderr);
  return server;
}

// ---- Sockets ---------------------------------------------------------------------
//
// Clients are served on their descriptors with the window's event loop's
// socket notifiers, not through QTcpSocket: QTcpSocket takes the end of a
// client's input for the end of the connection and closes both sides, so
// the answers to the last lines of a client that half-closed (`nc -N`,
// `socat`, a script's shutdown) would be lost.

namespace {

void SetOption(int descriptor, int option) {
  const int one = 1;
  setsockopt(descriptor, IPPROTO_TCP, option, &one, sizeof one);
}

// Reads what the system holds for the descriptor and drops it; false once
// the peer has closed or the connection is gone.
bool DrainInput(int descriptor) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// How long a newcomer that was turned away may keep its connection open.
constexpr int kRefusedLingerMs = 2000;

}  // namespace

// The listening socket; every accepted descriptor goes to the server.
class TScpiServer::TListener : public QTcpServer {
 public:
  TListener(std::function<void(int)> accept, QObject* parent)
      : QTcpServer(parent), accept_(std::move(accept)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { accept_(static_cast<int>(descriptor)); }

 private:
  std::function<void(int)> accept_;
};

// ---- One client ------------------------------------------------------------------

class TScpiServer::TClient : public QObject {
 public:
  TClient(int descriptor, TWindowInstrument& instrument, TScpiServer& server)
      : QObject(&server),
        descriptor_(descriptor),
        readable_(descriptor, QSocketNotifier::Read),
        writable_(descriptor, QSocketNotifier::Write),
        session_(instrument),
        server_(server) {
    writable_.setEnabled(false);
    connect(&readable_, &QSocketNotifier::activated, this, &TClient::Process);
    connect(&writable_, &QSocketNotifier::activated, this, &TClient::Process);
    connect(&instrument, &TWindowInstrument::Settled, this, &TClient::Settled);
    connect(&instrument, &TWindowInstrument::Ticked, this, [this] { session_.PollStatus(); });
    active_ = std::chrono::steady_clock::now();
  }

  // Runs what has come, sends what is answered, and ends the connection
  // once the client has closed its side and has every answer.
  void Process() {
    if (ended_) return;
    if (!waiting_) RunLines();
    Flush();
    if (broken_ ||
        (peer_closed_ && !waiting_ && !scheduled_ && input_.isEmpty() && output_.isEmpty())) {
      End();
      return;
    }
    writable_.setEnabled(!output_.isEmpty());
    readable_.setEnabled(!peer_closed_ && !waiting_ && output_.size() <= kMaxPendingOutput);
  }

  // Time since the client last sent something or took an answer.
  std::chrono::steady_clock::duration Idle() const {
    return std::chrono::steady_clock::now() - active_;
  }

  // Closes the connection now; the server forgets the client.
  void End() {
    if (ended_) return;
    ended_ = true;
    readable_.setEnabled(false);
    writable_.setEnabled(false);
    server_.Remove(this);
  }

 private:
  void RunLines() {
    QElapsedTimer turn;
    turn.start();
    std::string line;
    for (;;) {
      // A client that does not take its answers is not read any further.
      if (output_.size() > kMaxPendingOutput) return;
      if (turn.elapsed() >= kTurnBudgetMs) {
        if (!scheduled_) {
          scheduled_ = true;
          QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            Process();
          });
        }
        return;
      }
      if (!TakeLine(line)) return;
      session_.Begin(line);
      if (session_.Run() == TSession::TRun::Waiting) {
        waiting_ = true;
        return;
      }
      Respond();
    }
  }

  // The settings that *OPC? or *WAI waits for are in effect.
  void Settled() {
    if (!waiting_ || ended_) return;
    if (session_.Run() == TSession::TRun::Waiting) return;
    waiting_ = false;
    Respond();
    Process();
  }

  void Respond() {
    const std::string& response = session_.Response();
    if (response.empty()) return;
    output_.append(response.data(), static_cast<qsizetype>(response.size()));
    output_.append('\n');
  }

  // Sends what the system takes now; the rest waits for the socket to be
  // writable.
  void Flush() {
    while (!output_.isEmpty()) {
      const ssize_t n = ::send(descriptor_.Get(), output_.constData(),
                               static_cast<size_t>(output_.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        output_.remove(0, static_cast<qsizetype>(n));
        active_ = std::chrono::steady_clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      broken_ = true;  // the client is gone
      output_.clear();
      return;
    }
  }

  // Takes in what the system holds, up to 4 KiB; false when nothing came.
  bool Receive() {
    char buffer[4096];
    const ssize_t n = ::recv(descriptor_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      input_.append(buffer, static_cast<qsizetype>(n));
      active_ = std::chrono::steady_clock::now();
      // Acknowledged at once, not after the system's delayed-ACK timeout.
      SetOption(descriptor_.Get(), TCP_QUICKACK);
      return true;
    }
    if (n == 0) {
      peer_closed_ = true;
      return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) broken_ = true;
    return false;
  }

  // The next whole line, its terminator (LF or CR LF) cut off; once the
  // client has closed its side, also a last line without its terminator.
  bool TakeLine(std::string& line) {
    for (;;) {
      const qsizetype end = input_.indexOf('\n');
      if (end >= 0) {
        const bool taken = Take(end, line);
        input_.remove(0, end + 1);
        if (taken) return true;
        continue;
      }
      if (peer_closed_) {
        const bool taken = !input_.isEmpty() && Take(input_.size(), line);
        input_.clear();
        return taken;
      }
      if (input_.size() > static_cast<qsizetype>(kMaxLineLength) + 1) {
        // Too long to be a line: throw it away up to its end, which may
        // still be on its way.
        if (!discarding_) session_.PushError(kInputBufferOverrun);
        discarding_ = true;
        input_.clear();
      }
      if (!Receive()) return false;
    }
  }

  // The line of the first `end` bytes of the input, unless it is part of a
  // line too long to be read.
  bool Take(qsizetype end, std::string& line) {
    const bool tooLong = discarding_ || end > static_cast<qsizetype>(kMaxLineLength) + 1;
    qsizetype length = end;
    if (length > 0 && input_[length - 1] == '\r') --length;
    if (!tooLong && length <= static_cast<qsizetype>(kMaxLineLength)) {
      line.assign(input_.constData(), static_cast<size_t>(length));
      return true;
    }
    if (!discarding_) session_.PushError(kInputBufferOverrun);
    discarding_ = false;
    return false;
  }

  TDescriptor descriptor_;  // closed after the notifiers are gone
  QSocketNotifier readable_;
  QSocketNotifier writable_;
  TSession session_;
  TScpiServer& server_;
  QByteArray input_;                              // received, not yet run
  QByteArray output_;                             // answered, not yet sent
  std::chrono::steady_clock::time_point active_;  // the last byte in or out
  bool discarding_ = false;                       // inside a line that was too long
  bool waiting_ = false;      // *OPC? or *WAI waits for the settings to be in effect
  bool scheduled_ = false;    // the rest of the input gets the next turn
  bool peer_closed_ = false;  // the client has closed its side: no more input
  bool broken_ = false;       // the connection is gone
  bool ended_ = false;
};

// ---- A newcomer without a slot ---------------------------------------------------

// Gets kTooManyClients, then the server closes its side. What the newcomer
// still sends is read and dropped until it closes too: closing with input
// unread would reset the connection and could take the line with it.
class TScpiServer::TRefused : public QObject {
 public:
  TRefused(int descriptor, QObject* parent)
      : QObject(parent), descriptor_(descriptor), readable_(descriptor, QSocketNotifier::Read) {
    const std::string line = std::string(kTooManyClients) + "\n";
    ::send(descriptor, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    connect(&readable_, &QSocketNotifier::activated, this, [this] {
      if (!DrainInput(descriptor_.Get())) Close();
    });
    QTimer::singleShot(kRefusedLingerMs, this, &TRefused::Close);
  }

 private:
  void Close() {
    readable_.setEnabled(false);
    deleteLater();
  }

  TDescriptor descriptor_;
  QSocketNotifier readable_;
};

// ---- The server ----------------------------------------------------------------

TScpiServer::TScpiServer(QObject* parent)
    : QObject(parent), server_(new TListener([this](int d) { Accept(d); }, this)) {}

TScpiServer::~TScpiServer() = default;

bool TScpiServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
  // The instrument listens on this machine itself, never through a proxy
  // that the environment may name.
  server_->setProxy(QNetworkProxy::NoProxy);
  if (!server_->listen(address, port)) {
    if (error) *error = server_->errorString();
    return false;
  }
  // Connections wait in the system's queue until the window is there.
  if (instrument_ == nullptr) server_->pauseAccepting();
  return true;
}

void TScpiServer::Attach(TForm1* form) {
  instrument_ = new TWindowInstrument(form, this);
  server_->resumeAccepting();
}

QHostAddress TScpiServer::Address() const {
  return server_->serverAddress();
}

quint16 TScpiServer::Port() const {
  return server_->serverPort();
}

void TScpiServer::Accept(int descriptor) {
  if (instrument_ == nullptr) {  // accepting starts only with Attach
    ::close(descriptor);
    return;
  }
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
  // Answers leave as they are made, not when the last one is acknowledged.
  SetOption(descriptor, TCP_NODELAY);
  if (clients_.size() >= kMaxClients) {
    TClient* idlest = nullptr;
    for (TClient* c : clients_) {
      if (idlest == nullptr || c->Idle() > idlest->Idle()) idlest = c;
    }
    if (idlest != nullptr && idlest->Idle() > idle_limit_) {
      std::fprintf(stderr,
                   "lfgen: SCPI server: all %d client slots are taken; closed the client idle "
                   "longest (%lld s) to make room\n",
                   kMaxClients,
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::seconds>(idlest->Idle()).count()));
      idlest->End();
    } else {
      if (!said_full_) {
        std::fprintf(stderr,
                     "lfgen: SCPI server: all %d client slots are taken by active clients; "
                     "newcomers are turned away until one closes or has been idle for %lld s\n",
                     kMaxClients, static_cast<long long>(idle_limit_.count() / 1000));
        said_full_ = true;
      }
      if (refusing_ >= kMaxClients) {
        // Too many at once to wait for: the line, and the close at once.
        DrainInput(descriptor);
        const std::string line = std::string(kTooManyClients) + "\n";
        ::send(descriptor, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(descriptor);
        return;
      }
      auto* refused = new TRefused(descriptor, this);
      ++refusing_;
      connect(refused, &QObject::destroyed, this, [this] { --refusing_; });
      return;
    }
  }
  auto* client = new TClient(descriptor, *instrument_, *this);
  clients_.append(client);
  // Data may have come with the connection.
  QTimer::singleShot(0, client, &TClient::Process);
}

void TScpiServer::Remove(TClient* client) {
  clients_.removeOne(client);
  client->deleteLater();
  said_full_ = false;
}

}  // namespace lfgen::scpi
