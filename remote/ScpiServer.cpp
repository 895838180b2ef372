// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScpiServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "WindowInstrument.h"

namespace lfgen::scpi {

// ---- Command line ----------------------------------------------------------------

namespace {

bool ReadPort(const char* text, quint16& port) {
  if (*text == '\0' || std::strlen(text) > 5) return false;
  unsigned value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<unsigned>(*c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<quint16>(value);
  return true;
}

}  // namespace

TScpiOptions ParseScpiOptions(int& argc, char** argv) {
  TScpiOptions options;
  bool bindGiven = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* bindText = nullptr;
    if (std::strcmp(arg, "--scpi") == 0) {
      options.enabled = true;
      options.port = kDefaultPort;
      continue;
    }
    if (std::strncmp(arg, "--scpi=", 7) == 0) {
      options.enabled = true;
      if (!ReadPort(arg + 7, options.port) && options.error.empty()) {
        options.error =
            std::string("lfgen: --scpi=PORT: the port must be a whole number from 0 to ") +
            "65535 (0: any free port), not \"" + (arg + 7) + "\"";
      }
      continue;
    }
    if (std::strcmp(arg, "--scpi-bind") == 0) {
      if (i + 1 >= argc) {
        if (options.error.empty()) options.error = "lfgen: --scpi-bind needs an address";
        continue;
      }
      bindText = argv[++i];
    } else if (std::strncmp(arg, "--scpi-bind=", 12) == 0) {
      bindText = arg + 12;
    } else {
      argv[kept++] = argv[i];
      continue;
    }
    bindGiven = true;
    const QHostAddress address(QString::fromLocal8Bit(bindText));
    if (address.isNull()) {
      if (options.error.empty()) {
        options.error =
            std::string("lfgen: --scpi-bind: \"") + bindText + "\" is not an IPv4 or IPv6 address";
      }
    } else {
      options.bind = address;
    }
  }
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  if (bindGiven && !options.enabled && options.error.empty())
    options.error = "lfgen: --scpi-bind needs --scpi[=PORT]";
  return options;
}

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

// ---- One client ------------------------------------------------------------------

class TScpiServer::TClient : public QObject {
 public:
  TClient(QTcpSocket* socket, TWindowInstrument& instrument, QObject* parent)
      : QObject(parent), FSocket(socket), FSession(instrument) {
    socket->setParent(this);
    // Qt stops taking data from the system once this much waits unread.
    socket->setReadBufferSize(16 * 1024);
    connect(socket, &QTcpSocket::readyRead, this, &TClient::Process);
    connect(socket, &QTcpSocket::bytesWritten, this, &TClient::Process);
    connect(&instrument, &TWindowInstrument::Ticked, this, &TClient::Ticked);
  }

  QTcpSocket* Socket() const { return FSocket; }

  void Process() {
    if (FWaiting || FSocket->state() != QAbstractSocket::ConnectedState) return;
    QElapsedTimer turn;
    turn.start();
    std::string line;
    for (;;) {
      // A client that does not take its answers is not read any further.
      if (FSocket->bytesToWrite() > kMaxPendingOutput) return;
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

 private:
  void Ticked() {
    if (!FWaiting) return;
    if (FSession.Run() == TSession::TRun::Waiting) return;
    FWaiting = false;
    Respond();
    Process();
  }

  void Respond() {
    const std::string& response = FSession.Response();
    if (response.empty()) return;
    FSocket->write(response.data(), static_cast<qint64>(response.size()));
    FSocket->write("\n", 1);
  }

  // The next whole line, its terminator (LF or CR LF) cut off.
  bool TakeLine(std::string& line) {
    for (;;) {
      const qsizetype end = FBuffer.indexOf('\n');
      if (end >= 0) {
        const bool tooLong = FDiscarding || end > static_cast<qsizetype>(kMaxLineLength) + 1;
        qsizetype length = end;
        if (length > 0 && FBuffer[length - 1] == '\r') --length;
        if (!tooLong && length <= static_cast<qsizetype>(kMaxLineLength)) {
          line.assign(FBuffer.constData(), static_cast<size_t>(length));
          FBuffer.remove(0, end + 1);
          return true;
        }
        if (!FDiscarding) FSession.PushError(kInputBufferOverrun);
        FDiscarding = false;
        FBuffer.remove(0, end + 1);
        continue;
      }
      if (FBuffer.size() > static_cast<qsizetype>(kMaxLineLength) + 1) {
        // Too long to be a line: throw it away up to its end, which may
        // still be on its way.
        if (!FDiscarding) FSession.PushError(kInputBufferOverrun);
        FDiscarding = true;
        FBuffer.clear();
      }
      if (FSocket->bytesAvailable() <= 0) return false;
      FBuffer += FSocket->read(4096);
    }
  }

  QTcpSocket* FSocket;
  TSession FSession;
  QByteArray FBuffer;        // received, not yet a whole line
  bool FDiscarding = false;  // inside a line that was too long
  bool FWaiting = false;     // *OPC? or *WAI waits for the refresh tick
  bool FScheduled = false;   // the rest of the input gets the next turn
};

// ---- The server ----------------------------------------------------------------

TScpiServer::TScpiServer(QObject* parent) : QObject(parent), FServer(new QTcpServer(this)) {
  connect(FServer, &QTcpServer::newConnection, this, &TScpiServer::Accept);
}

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

void TScpiServer::Accept() {
  while (QTcpSocket* socket = FServer->nextPendingConnection()) {
    if (FInstrument == nullptr || FClients.size() >= kMaxClients) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto* client = new TClient(socket, *FInstrument, this);
    FClients.append(client);
    connect(socket, &QTcpSocket::disconnected, this, [this, client] {
      FClients.removeOne(client);
      client->deleteLater();
    });
    // Data may have come with the connection.
    QTimer::singleShot(0, client, &TClient::Process);
  }
}

}  // namespace lfgen::scpi
