// SPDX-License-Identifier: GPL-3.0-or-later
// The SCPI server on the window's event loop, with real sockets: lines and
// their limits, clients that misbehave, and the window's tick meanwhile.
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "ScpiServer.h"
#include "WindowFixture.h"

namespace {

using lfgen::test::WaitUntil;
using lfgen::test::WindowFixture;

class ScpiServerTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    server_ = std::make_unique<lfgen::scpi::TScpiServer>();
    QString error;
    ASSERT_TRUE(server_->Listen(QHostAddress(QHostAddress::LocalHost), 0, &error))
        << error.toStdString();
    server_->Attach(form_.get());
  }
  void TearDown() override {
    server_.reset();
    WindowFixture::TearDown();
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

  std::unique_ptr<lfgen::scpi::TScpiServer> server_;
};

TEST_F(ScpiServerTest, AnswersLinesInOrderWithEitherTerminator) {
  auto client = Connect();
  client->write("*IDN?\r\nFREQ 1000;FREQ?\n\nFUNC SQU\n");
  ASSERT_TRUE(WaitUntil([&] { return client->bytesAvailable() >= 24; }));
  EXPECT_EQ(client->readLine(), "lfgen,lfgen,0,2.02\n");
  EXPECT_EQ(client->readLine(), "1000\n");
  // *OPC? waits for the refresh tick, which hands the frequency on.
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
  EXPECT_EQ(Ask(*client, "FREQ?;FUNC?;VOLT?;:OUTP?"), "2000;SIN;0.1;1");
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

TEST_F(ScpiServerTest, ClientsBeyondTheLimitAreClosed) {
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < lfgen::scpi::kMaxClients + 4; ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server_->Port());
    clients.push_back(std::move(socket));
  }
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == lfgen::scpi::kMaxClients; }));
  // The extra ones are closed by the server; the others are served.
  int closed = 0;
  ASSERT_TRUE(WaitUntil([&] {
    closed = 0;
    for (auto& c : clients) closed += c->state() == QAbstractSocket::UnconnectedState;
    return closed == 4;
  }));
  for (auto& c : clients) {
    if (c->state() == QAbstractSocket::ConnectedState) {
      EXPECT_EQ(Ask(*c, "*OPC?"), "1");
    }
  }
  // A closed slot is free again.
  clients.clear();
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == 0; }));
  auto again = Connect();
  EXPECT_EQ(Ask(*again, "*IDN?"), "lfgen,lfgen,0,2.02");
}

TEST_F(ScpiServerTest, AClientThatNeverReadsIsHeldBackAndOthersGoOn) {
  auto greedy = Connect();
  greedy->setReadBufferSize(1);  // takes nothing in: the answers pile up
  // Ask far more than the output limit and the system buffers hold.
  QByteArray queries;
  for (int i = 0; i < 2000; ++i) queries += "*IDN?;*IDN?;*IDN?;*IDN?;*IDN?\n";
  for (int round = 0; round < 40; ++round) greedy->write(queries);
  const int ticksBefore = ticks_;
  QTest::qWait(1500);
  // The window kept ticking (its period is measured by the measuring tool)
  // and another client is served at once.
  EXPECT_GT(ticks_, ticksBefore);
  auto other = Connect();
  EXPECT_EQ(Ask(*other, "FREQ 900;FREQ?"), "900");
  EXPECT_LT(greedy->bytesToWrite(), static_cast<qint64>(40) * queries.size());
}

}  // namespace
