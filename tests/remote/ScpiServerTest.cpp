// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI server on the window's event loop, with real sockets: lines and
// their limits, clients that misbehave, and the window's tick meanwhile.
#include <QHostAddress>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <chrono>
#include <memory>
#include <vector>

#include "controls/RadioGroup.h"
#include "remote/ScpiServer.h"
#include "tests/common/InstrumentFixture.h"

namespace {

using lfgen::test::InstrumentFixture;
using lfgen::test::WaitUntil;

class ScpiServerTest : public InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    PlayAlong(true);
    server_ = std::make_unique<lfgen::scpi::TScpiServer>();
    QString error;
    ASSERT_TRUE(server_->Listen(QHostAddress(QHostAddress::LocalHost), 0, &error))
        << error.toStdString();
    server_->Attach(form_.get());
  }
  void TearDown() override {
    server_.reset();
    InstrumentFixture::TearDown();
  }

  std::unique_ptr<QTcpSocket> Connect() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server_->Port());
    EXPECT_TRUE(WaitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    return socket;
  }
  // Sends a line and returns the answer line (without its terminator).
  QByteArray Ask(QTcpSocket& socket, const QByteArray& line) {
    socket.write(line + "\n");
    if (!WaitUntil([&] { return socket.canReadLine(); })) return "<no answer>";
    return socket.readLine().chopped(1);
  }

  // Runs a client program with `input` on its standard input, serving it
  // meanwhile; what it printed, or why it did not end.
  QByteArray RunClient(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess client;
    client.start(program, args);
    if (!client.waitForStarted(20000)) return "<" + program.toUtf8() + " does not start>";
    client.write(input);
    client.closeWriteChannel();
    if (!WaitUntil([&] { return client.state() == QProcess::NotRunning; }, 60000)) {
      client.kill();
      client.waitForFinished();
      return "<" + program.toUtf8() + " hangs>";
    }
    return client.readAllStandardOutput();
  }

  std::unique_ptr<lfgen::scpi::TScpiServer> server_;
};

constexpr char kIdn[] = "lfgen,lfgen,0,2.02\n";

TEST_F(ScpiServerTest, AnswersLinesInOrderWithEitherTerminator) {
  auto client = Connect();
  client->write("*IDN?\r\nFREQ 1000;FREQ?\n\nFUNC SQU\n");
  ASSERT_TRUE(WaitUntil([&] { return client->bytesAvailable() >= 24; }));
  EXPECT_EQ(client->readLine(), "lfgen,lfgen,0,2.02\n");
  EXPECT_EQ(client->readLine(), "1000\n");
  // *OPC? waits for the refresh tick, which hands the frequency on, and
  // for the device to play the change.
  EXPECT_EQ(Ask(*client, "FREQ 1500;*OPC?"), "1");
  EXPECT_EQ(Ch_Freq[0], 1500);
  EXPECT_EQ(Ch_Kind[0], 2);
}

TEST_F(ScpiServerTest, OverlongLinesAndBinaryAreAnsweredAndNotObeyed) {
  auto client = Connect();
  // A line one byte over the limit is thrown away whole, also when its end
  // comes in a later packet; the next line is served.
  QByteArray longLine = "FREQ 2000;" + QByteArray(lfgen::scpi::kMaxLineLength, ' ');
  client->write(longLine.left(3000));
  client->flush();
  QTest::qWait(50);
  client->write(longLine.mid(3000) + "X\n");
  EXPECT_EQ(Ask(*client, "SYST:ERR?;:FREQ?"), "-363,\"Input buffer overrun\";800");
  // A line of exactly the limit is read.
  QByteArray fits = "FREQ 2000;" + QByteArray(lfgen::scpi::kMaxLineLength - 10, ' ');
  ASSERT_EQ(fits.size(), static_cast<qsizetype>(lfgen::scpi::kMaxLineLength));
  EXPECT_EQ(Ask(*client, fits + "\nFREQ?"), "2000");

  // A megabyte of random bytes, NULs and newlines included: every piece is
  // refused, the queue stops at its limit, the client is still served.
  QByteArray blob(1 << 20, '\0');
  QRandomGenerator random(1234);
  for (char& c : blob) c = static_cast<char>(random.bounded(256));
  client->write(blob);
  client->write("\n");
  EXPECT_EQ(Ask(*client, "FREQ?;FUNC?;VOLT:UNIT?;:VOLT:UNIT DB;:VOLT?;:OUTP?"),
            "2000;SIN;VPP;1.7;1");
  // The window's timer runs on (how many ticks the blob spans depends on
  // the machine, so only that it still ticks is checked).
  EXPECT_TRUE(Tick());
  int errors = 0;
  QByteArray last;
  for (QByteArray answer; (answer = Ask(*client, "SYST:ERR?")) != "0,\"No error\"" && errors < 20;)
    last = answer, ++errors;
  EXPECT_EQ(errors, 10);
  EXPECT_EQ(last, "-350,\"Queue overflow\"");
}

// Scripts and one-liners close their sending side once they have sent
// their lines and then read until the server closes: every line is run and
// answered first, also one that waits for the refresh tick and a last one
// without its newline.
TEST_F(ScpiServerTest, EveryLineIsAnsweredAfterTheClientHalfCloses) {
  const QString port = QString::number(server_->Port());
  const char* kShutdown =
      "import socket, sys\n"
      "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
      "s.sendall(sys.stdin.buffer.read())\n"
      "s.shutdown(socket.SHUT_WR)\n"
      "while True:\n"
      "    d = s.recv(4096)\n"
      "    if not d: break\n"
      "    sys.stdout.buffer.write(d)\n";
  struct Case {
    const char* client;
    QString program;
    QStringList args;
    QByteArray input;
    QByteArray answer;
  };
  const QStringList nc = {"-N", "127.0.0.1", port};
  const QStringList socat = {"-", "TCP:127.0.0.1:" + port};
  const QStringList python = {"-c", kShutdown, port};
  const Case cases[] = {
      {"nc -N", "nc", nc, "*IDN?\n", kIdn},
      {"nc -N, *OPC? waiting for the tick", "nc", nc, "FREQ 1234;*OPC?;FREQ?\n", "1;1234\n"},
      {"nc -N, no newline", "nc", nc, "*IDN?", kIdn},
      {"nc -N, CR without LF at the end", "nc", nc, "FREQ 1300\nFREQ?\r", "1300\n"},
      {"socat", "socat", socat, "*IDN?\n", kIdn},
      {"Python shutdown", "/usr/bin/python3", python, "*IDN?\nFREQ 900\nFREQ?",
       QByteArray(kIdn) + "900\n"},
      {"Python shutdown, *OPC? waiting in the last line", "/usr/bin/python3", python,
       "FREQ 901;*OPC?;FREQ?", "1;901\n"},
      {"lxi scpi --raw",
       "lxi",
       {"scpi", "--raw", "-a", "127.0.0.1", "-p", port, "*IDN?"},
       "",
       kIdn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    if (QStandardPaths::findExecutable(c.program).isEmpty()) {
      ADD_FAILURE() << c.program.toStdString() << " is not installed (scripts/install-deps.sh)";
      continue;
    }
    EXPECT_EQ(RunClient(c.program, c.args, c.input), c.answer);
    // The server forgets the client once it has closed its side.
    EXPECT_TRUE(WaitUntil([&] { return server_->ClientCount() == 0; }));
  }
  // lxi-tools sends a command and closes at once: the command still runs.
  if (!QStandardPaths::findExecutable("lxi").isEmpty()) {
    EXPECT_EQ(RunClient("lxi", {"scpi", "--raw", "-a", "127.0.0.1", "-p", port, "FREQ 1500"}, ""),
              "");
    EXPECT_TRUE(WaitUntil([&] { return server_->ClientCount() == 0; }));
    EXPECT_EQ(F_Set, 1500.0);
  }
}

TEST_F(ScpiServerTest, ClientsBeyondTheLimitAreClosed) {
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < lfgen::scpi::kMaxClients + 4; ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server_->Port());
    clients.push_back(std::move(socket));
  }
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == lfgen::scpi::kMaxClients; }));
  // The extra ones are told why and closed by the server; the others are
  // served.
  int closed = 0;
  ASSERT_TRUE(WaitUntil([&] {
    closed = 0;
    for (auto& c : clients) closed += c->state() == QAbstractSocket::UnconnectedState;
    return closed == 4;
  }));
  for (auto& c : clients) {
    if (c->state() == QAbstractSocket::ConnectedState) {
      EXPECT_EQ(Ask(*c, "*OPC?"), "1");
    } else {
      EXPECT_EQ(c->readAll(), QByteArray(lfgen::scpi::kTooManyClients) + "\n");
    }
  }
  // A closed slot is free again.
  clients.clear();
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == 0; }));
  auto again = Connect();
  EXPECT_EQ(Ask(*again, "*IDN?"), "lfgen,lfgen,0,2.02");
}

// Scripts that crashed leave their connections open: when every slot is
// taken, the one idle longest makes room once it has been idle for longer
// than the limit (lowered here from its minute).
TEST_F(ScpiServerTest, AStaleClientGivesItsSlotUpToANewcomer) {
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < lfgen::scpi::kMaxClients; ++i) {
    clients.push_back(Connect());
    // In order: the first one has been idle longest.
    ASSERT_EQ(Ask(*clients.back(), "*OPC?"), "1");
  }
  ASSERT_EQ(server_->ClientCount(), lfgen::scpi::kMaxClients);

  // None is stale yet: the newcomer is told why, also when it has already
  // sent a command, and closed; nobody else is.
  auto turnedAway = std::make_unique<QTcpSocket>();
  turnedAway->connectToHost(QHostAddress(QHostAddress::LocalHost), server_->Port());
  turnedAway->write("FREQ 1900\n");
  ASSERT_TRUE(WaitUntil([&] { return turnedAway->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(turnedAway->readAll(), QByteArray(lfgen::scpi::kTooManyClients) + "\n");
  EXPECT_EQ(F_Set, 800.0);
  for (auto& c : clients) EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState);

  // Every client is stale now: the one idle longest is closed, the
  // newcomer is served and so is everybody else.
  server_->SetIdleLimit(std::chrono::milliseconds(0));
  auto newcomer = Connect();
  EXPECT_EQ(Ask(*newcomer, "*IDN?"), "lfgen,lfgen,0,2.02");
  EXPECT_TRUE(
      WaitUntil([&] { return clients.front()->state() == QAbstractSocket::UnconnectedState; }));
  for (size_t i = 1; i < clients.size(); ++i) {
    EXPECT_EQ(Ask(*clients[i], "*OPC?"), "1") << "client " << i;
  }
  EXPECT_EQ(server_->ClientCount(), lfgen::scpi::kMaxClients);
}

// A condition that comes and goes between two queries is an event all the
// same: the server looks at the conditions at every refresh tick.
TEST_F(ScpiServerTest, StatusEventsBetweenQueriesAreKept) {
  auto client = Connect();
  EXPECT_EQ(Ask(*client, "STAT:OPER?"), "0");
  // The operator plays the sweep for a while, then the sine again.
  ui_->RadioGroup_TipSignala->Button(4)->click();
  ASSERT_TRUE(Tick(2));
  ui_->RadioGroup_TipSignala->Button(0)->click();
  EXPECT_EQ(Ask(*client, "STAT:OPER:COND?;:STAT:OPER?"), "0;8");
}

TEST_F(ScpiServerTest, AClientThatNeverReadsIsHeldBackAndOthersGoOn) {
  auto greedy = Connect();
  greedy->setReadBufferSize(1);  // takes nothing in: the answers pile up
  // Ask far more than the output limit and the system buffers hold.
  QByteArray queries;
  for (int i = 0; i < 2000; ++i) queries += "*IDN?;*IDN?;*IDN?;*IDN?;*IDN?\n";
  for (int round = 0; round < 40; ++round) greedy->write(queries);
  const int ticksBefore = ticks_->Ticks();
  QTest::qWait(1500);
  // The window kept ticking (its period is measured by the measuring tool)
  // and another client is served at once.
  EXPECT_GT(ticks_->Ticks(), ticksBefore);
  auto other = Connect();
  EXPECT_EQ(Ask(*other, "FREQ 900;FREQ?"), "900");
  EXPECT_LT(greedy->bytesToWrite(), static_cast<qint64>(40) * queries.size());
}

}  // namespace
