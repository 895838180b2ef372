// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI server: a raw TCP socket per client, on the window's event loop.
//
// Every line that a client sends is run and answered, also after the client
// has closed its sending side (`nc -N`, a script's shutdown): the server
// closes its side only once the last line, a last one without its newline
// included, has been answered. Answers leave at once: no Nagle delay on the
// server's side, and each read is acknowledged at once, so that a client
// whose own Nagle holds a query behind an unacknowledged command does not
// wait for a delayed ACK.
//
// Limits, so that no client can crash the program, grow it without bound or
// hold up the window:
//   - at most kMaxClients connections; when all are taken, the client idle
//     longest gives its slot up if it has been idle for more than the idle
//     limit (kIdleLimit), otherwise the newcomer gets kTooManyClients and
//     is closed;
//   - a line (one program message) of at most kMaxLineLength bytes; a longer
//     one is thrown away whole and answered with -363 in the error queue;
//   - at most kMaxPendingOutput unsent bytes per client: past it the server
//     reads nothing more from that client until it has taken its answers;
//   - at most kMaxErrors entries in each client's error queue (-350 then);
//   - at most kTurnBudgetMs of work for one client in one turn of the event
//     loop before the others and the window's timers get their turn.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>

#include "remote/ScpiParser.h"

class QTcpServer;
class TForm1;

namespace lfgen::scpi {

class TWindowInstrument;

inline constexpr quint16 kDefaultPort = 5025;
inline constexpr int kMaxClients = 16;
inline constexpr qint64 kMaxPendingOutput = 64 * 1024;
inline constexpr int kTurnBudgetMs = 2;
// A client that has sent nothing and taken no answer for longer than this
// is stale: a newcomer may take its slot.
inline constexpr std::chrono::milliseconds kIdleLimit{60000};
// What a newcomer gets when every slot is taken by a client that is not
// stale, before the server closes the connection.
inline constexpr char kTooManyClients[] = "-300,\"Device-specific error;too many clients\"";

// Where the server listens; the program's command line (app/) gives them.
struct TScpiOptions {
  bool enabled = false;         // --scpi[=PORT] was given
  quint16 port = kDefaultPort;  // 0: a free port that the system picks
  QHostAddress bind = QHostAddress(QHostAddress::LocalHost);  // --scpi-bind ADDRESS
};

class TScpiServer;
// Listens as the options say and reports where on stderr; when that cannot
// be done, says why on stderr and ends the process with exit code 2.
TScpiServer* StartScpiServer(const TScpiOptions& options);

class TScpiServer : public QObject {
  Q_OBJECT

 public:
  explicit TScpiServer(QObject* parent = nullptr);
  ~TScpiServer() override;

  // Listens at once but accepts nobody until Attach. False with a message
  // when the address or port cannot be had.
  bool Listen(const QHostAddress& address, quint16 port, QString* error);
  // From now on clients are served by the window's controls.
  void Attach(TForm1* form);

  QHostAddress Address() const;
  quint16 Port() const;
  int ClientCount() const { return static_cast<int>(clients_.size()); }

  // How long a client must have been idle before a newcomer may take its
  // slot; kIdleLimit unless a test needs less.
  void SetIdleLimit(std::chrono::milliseconds limit) { idle_limit_ = limit; }

 private:
  class TListener;
  class TClient;
  class TRefused;
  void Accept(int descriptor);
  void Remove(TClient* client);

  TListener* server_;
  TWindowInstrument* instrument_ = nullptr;
  QList<TClient*> clients_;
  std::chrono::milliseconds idle_limit_ = kIdleLimit;
  int refusing_ = 0;        // newcomers turned away whose connection is still open
  bool said_full_ = false;  // the full house has been reported since a slot was last free
};

}  // namespace lfgen::scpi
