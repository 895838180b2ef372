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
      : QTcpServer(parent), FAccept(std::move(accept)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { FAccept(static_cast<int>(descriptor)); }

 private:
  std::function<void(int)> FAccept;
};

// ---- One client ------------------------------------------------------------------

class TScpiServer::TClient : public QObject {
 public:
  TClient(int descriptor, TWindowInstrument& instrument, TScpiServer& server)
      : QObject(&server),
        FDescriptor(descriptor),
        FReadable(descriptor, QSocketNotifier::Read),
        FWritable(descriptor, QSocketNotifier::Write),
        FSession(instrument),
        FServer(server) {
    FWritable.setEnabled(false);
    connect(&FReadable, &QSocketNotifier::activated, this, &TClient::Process);
    connect(&FWritable, &QSocketNotifier::activated, this, &TClient::Process);
    connect(&instrument, &TWindowInstrument::Settled, this, &TClient::Settled);
    connect(&instrument, &TWindowInstrument::Ticked, this, [this] { FSession.PollStatus(); });
    FActive = std::chrono::steady_clock::now();
  }

  // Runs what has come, sends what is answered, and ends the connection
  // once the client has closed its side and has every answer.
  void Process() {
    if (FEnded) return;
    if (!FWaiting) RunLines();
    Flush();
    if (FBroken ||
        (FPeerClosed && !FWaiting && !FScheduled && FInput.isEmpty() && FOutput.isEmpty())) {
      End();
      return;
    }
    FWritable.setEnabled(!FOutput.isEmpty());
    FReadable.setEnabled(!FPeerClosed && !FWaiting && FOutput.size() <= kMaxPendingOutput);
  }

  // Time since the client last sent something or took an answer.
  std::chrono::steady_clock::duration Idle() const {
    return std::chrono::steady_clock::now() - FActive;
  }

  // Closes the connection now; the server forgets the client.
  void End() {
    if (FEnded) return;
    FEnded = true;
    FReadable.setEnabled(false);
    FWritable.setEnabled(false);
    FServer.Remove(this);
  }

 private:
  void RunLines() {
    QElapsedTimer turn;
    turn.start();
    std::string line;
    for (;;) {
      // A client that does not take its answers is not read any further.
      if (FOutput.size() > kMaxPendingOutput) return;
      if (turn.elapsed() >= kTurnBudgetMs) {
        if (!FScheduled) {
          FScheduled = true;
          QTimer::singleShot(0, this, [this] {
            FScheduled = false;
            Process();
          });
        }
        return;
      }
      if (!TakeLine(line)) return;
      FSession.Begin(line);
      if (FSession.Run() == TSession::TRun::Waiting) {
        FWaiting = true;
        return;
      }
      Respond();
    }
  }

  // The settings that *OPC? or *WAI waits for are in effect.
  void Settled() {
    if (!FWaiting || FEnded) return;
    if (FSession.Run() == TSession::TRun::Waiting) return;
    FWaiting = false;
    Respond();
    Process();
  }

  void Respond() {
    const std::string& response = FSession.Response();
    if (response.empty()) return;
    FOutput.append(response.data(), static_cast<qsizetype>(response.size()));
    FOutput.append('\n');
  }

  // Sends what the system takes now; the rest waits for the socket to be
  // writable.
  void Flush() {
    while (!FOutput.isEmpty()) {
      const ssize_t n = ::send(FDescriptor.Get(), FOutput.constData(),
                               static_cast<size_t>(FOutput.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        FOutput.remove(0, static_cast<qsizetype>(n));
        FActive = std::chrono::steady_clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      FBroken = true;  // the client is gone
      FOutput.clear();
      return;
    }
  }

  // Takes in what the system holds, up to 4 KiB; false when nothing came.
  bool Receive() {
    char buffer[4096];
    const ssize_t n = ::recv(FDescriptor.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      FInput.append(buffer, static_cast<qsizetype>(n));
      FActive = std::chrono::steady_clock::now();
      // Acknowledged at once, not after the system's delayed-ACK timeout.
      SetOption(FDescriptor.Get(), TCP_QUICKACK);
      return true;
    }
    if (n == 0) {
      FPeerClosed = true;
      return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) FBroken = true;
    return false;
  }

  // The next whole line, its terminator (LF or CR LF) cut off; once the
  // client has closed its side, also a last line without its terminator.
  bool TakeLine(std::string& line) {
    for (;;) {
      const qsizetype end = FInput.indexOf('\n');
      if (end >= 0) {
        const bool taken = Take(end, line);
        FInput.remove(0, end + 1);
        if (taken) return true;
        continue;
      }
      if (FPeerClosed) {
        const bool taken = !FInput.isEmpty() && Take(FInput.size(), line);
        FInput.clear();
        return taken;
      }
      if (FInput.size() > static_cast<qsizetype>(kMaxLineLength) + 1) {
        // Too long to be a line: throw it away up to its end, which may
        // still be on its way.
        if (!FDiscarding) FSession.PushError(kInputBufferOverrun);
        FDiscarding = true;
        FInput.clear();
      }
      if (!Receive()) return false;
    }
  }

  // The line of the first `end` bytes of the input, unless it is part of a
  // line too long to be read.
  bool Take(qsizetype end, std::string& line) {
    const bool tooLong = FDiscarding || end > static_cast<qsizetype>(kMaxLineLength) + 1;
    qsizetype length = end;
    if (length > 0 && FInput[length - 1] == '\r') --length;
    if (!tooLong && length <= static_cast<qsizetype>(kMaxLineLength)) {
      line.assign(FInput.constData(), static_cast<size_t>(length));
      return true;
    }
    if (!FDiscarding) FSession.PushError(kInputBufferOverrun);
    FDiscarding = false;
    return false;
  }

  TDescriptor FDescriptor;  // closed after the notifiers are gone
  QSocketNotifier FReadable;
  QSocketNotifier FWritable;
  TSession FSession;
  TScpiServer& FServer;
  QByteArray FInput;                              // received, not yet run
  QByteArray FOutput;                             // answered, not yet sent
  std::chrono::steady_clock::time_point FActive;  // the last byte in or out
  bool FDiscarding = false;                       // inside a line that was too long
  bool FWaiting = false;     // *OPC? or *WAI waits for the settings to be in effect
  bool FScheduled = false;   // the rest of the input gets the next turn
  bool FPeerClosed = false;  // the client has closed its side: no more input
  bool FBroken = false;      // the connection is gone
  bool FEnded = false;
};

// ---- A newcomer without a slot ---------------------------------------------------

// Gets kTooManyClients, then the server closes its side. What the newcomer
// still sends is read and dropped until it closes too: closing with input
// unread would reset the connection and could take the line with it.
class TScpiServer::TRefused : public QObject {
 public:
  TRefused(int descriptor, QObject* parent)
      : QObject(parent), FDescriptor(descriptor), FReadable(descriptor, QSocketNotifier::Read) {
    const std::string line = std::string(kTooManyClients) + "\n";
    ::send(descriptor, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    connect(&FReadable, &QSocketNotifier::activated, this, [this] {
      if (!DrainInput(FDescriptor.Get())) Close();
    });
    QTimer::singleShot(kRefusedLingerMs, this, &TRefused::Close);
  }

 private:
  void Close() {
    FReadable.setEnabled(false);
    deleteLater();
  }

  TDescriptor FDescriptor;
  QSocketNotifier FReadable;
};

// ---- The server ----------------------------------------------------------------

TScpiServer::TScpiServer(QObject* parent)
    : QObject(parent), FServer(new TListener([this](int d) { Accept(d); }, this)) {}

TScpiServer::~TScpiServer() = default;

bool TScpiServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
  // The instrument listens on this machine itself, never through a proxy
  // that the environment may name.
  FServer->setProxy(QNetworkProxy::NoProxy);
  if (!FServer->listen(address, port)) {
    if (error) *error = FServer->errorString();
    return false;
  }
  // Connections wait in the system's queue until the window is there.
  if (FInstrument == nullptr) FServer->pauseAccepting();
  return true;
}

void TScpiServer::Attach(TForm1* form) {
  FInstrument = new TWindowInstrument(form, this);
  FServer->resumeAccepting();
}

QHostAddress TScpiServer::Address() const {
  return FServer->serverAddress();
}

quint16 TScpiServer::Port() const {
  return FServer->serverPort();
}

void TScpiServer::Accept(int descriptor) {
  if (FInstrument == nullptr) {  // accepting starts only with Attach
    ::close(descriptor);
    return;
  }
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
  // Answers leave as they are made, not when the last one is acknowledged.
  SetOption(descriptor, TCP_NODELAY);
  if (FClients.size() >= kMaxClients) {
    TClient* idlest = nullptr;
    for (TClient* c : FClients) {
      if (idlest == nullptr || c->Idle() > idlest->Idle()) idlest = c;
    }
    if (idlest != nullptr && idlest->Idle() > FIdleLimit) {
      std::fprintf(stderr,
                   "lfgen: SCPI server: all %d client slots are taken; closed the client idle "
                   "longest (%lld s) to make room\n",
                   kMaxClients,
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::seconds>(idlest->Idle()).count()));
      idlest->End();
    } else {
      if (!FSaidFull) {
        std::fprintf(stderr,
                     "lfgen: SCPI server: all %d client slots are taken by active clients; "
                     "newcomers are turned away until one closes or has been idle for %lld s\n",
                     kMaxClients, static_cast<long long>(FIdleLimit.count() / 1000));
        FSaidFull = true;
      }
      if (FRefusing >= kMaxClients) {
        // Too many at once to wait for: the line, and the close at once.
        DrainInput(descriptor);
        const std::string line = std::string(kTooManyClients) + "\n";
        ::send(descriptor, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(descriptor);
        return;
      }
      auto* refused = new TRefused(descriptor, this);
      ++FRefusing;
      connect(refused, &QObject::destroyed, this, [this] { --FRefusing; });
      return;
    }
  }
  auto* client = new TClient(descriptor, *FInstrument, *this);
  FClients.append(client);
  // Data may have come with the connection.
  QTimer::singleShot(0, client, &TClient::Process);
}

void TScpiServer::Remove(TClient* client) {
  FClients.removeOne(client);
  client->deleteLater();
  FSaidFull = false;
}

}  // namespace lfgen::scpi
