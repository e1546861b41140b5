#include "tests/production/batch_fixture.h"
#include "registry/registry.h"

#include <libpq-fe.h>
#include <unistd.h>
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "production/journal.h"
#include "production/journal_record.h"
#include "production/registry_link.h"
#include "registry/spool.h"
#include "support/permission_cases.h"
#include "support/postgres_server.h"
#include "support/temp_files.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/report_browser.h"

namespace vorsal::registry {
namespace {

using production::JournalRecord;

Row MakeLine(const std::string& runId, int seq, const std::string& address, const std::string& result) {
  JournalRecord l;
  l.lineId = runId + ":" + std::to_string(seq);
  l.runId = runId;
  l.time = "2026-12-07T10:00:0" + std::to_string(seq) + "+03:00";
  l.host = "station-1";
  l.operatorName = "ivanov";
  l.port = "ttyUSB0";
  l.operation = "batch";
  l.newAddress = address;
  l.newNetwork = "3";
  l.footprint = "A1B2C" + std::to_string(seq);  // a modem each
  l.result = result;
  return production::RegistryRowOf(l);
}

JournalRecord RecordOf(const Row& row) {
  JournalRecord record;
  EXPECT_TRUE(production::RecordFromRegistryRow(row, record));
  return record;
}

TEST(RegistrySpool, LinesComeBackFieldForFieldAndACutLineIsLeftOut) {
  JournalRecord odd = RecordOf(MakeLine("run\t1", 1, "7", "failed"));
  odd.message = "no reply\r\nretry \\ later, \"port\"";
  odd.operatorName = "Иванов";
  const KeptLine named{"1f2e", "database prod on db\tone as clerk", production::RegistryRowOf(odd)};
  const KeptLine unnamed{"", "", MakeLine("r", 2, "8", "ok")};
  const std::string text = EncodeLine(named) + EncodeLine(unnamed);
  int unreadable = -1;
  const std::size_t width = production::RegistryColumns().size();
  const auto lines = DecodeLines(text + "r:3\tr\tcut\n" + "r:4\t\t\n" + "r:5\tr\tcut", width, unreadable);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(unreadable, 3);
  EXPECT_EQ(lines[0], named);
  EXPECT_EQ(lines[1], unnamed);
  EXPECT_EQ(RecordOf(lines[0].fields).message, odd.message);
  EXPECT_EQ(RecordOf(lines[0].fields).lineId, "run\t1:1");
  // One field short or one too many is no line either, named or not; nor
  // is a line naming a registry without its identity.
  Row shortRow = MakeLine("r", 6, "9", "ok"), longRow = shortRow;
  shortRow.pop_back();
  longRow.push_back("extra");
  EXPECT_TRUE(DecodeLines(EncodeLine({"", "", shortRow}) + EncodeLine({"", "", longRow}) +
                              EncodeLine({"1f2e", "", shortRow}) + EncodeLine({"1f2e", "", longRow}) + "@ x\t" +
                              EncodeLine({"", "", unnamed.fields}),
                          width, unreadable)
                  .empty());
  EXPECT_EQ(unreadable, 5);
}

TEST(RegistryTarget, APasswordInsideIsToldAndAnUnreadableStringRefused) {
  EXPECT_TRUE(CheckTarget("postgresql://clerk:secret@db.example/registry").holdsPassword);
  EXPECT_TRUE(CheckTarget("host=db password=secret dbname=registry").holdsPassword);
  const TargetCheck plain = CheckTarget("postgresql://clerk@db.example/registry");
  EXPECT_TRUE(plain.readable);
  EXPECT_FALSE(plain.holdsPassword);
  const TargetCheck broken = CheckTarget("host='db dbname=registry");
  EXPECT_FALSE(broken.readable);
  EXPECT_FALSE(broken.error.empty());
}

class RegistryServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::PostgresServer>();
    if (!server_->Start(problem_)) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_ && test::PostgresServer::BinDir().empty()) GTEST_SKIP() << problem_;
    ASSERT_TRUE(server_) << problem_;
    database_ = "t" + std::to_string(++databases_);
    ASSERT_TRUE(server_->CreateDatabase(database_));
  }
  std::string Target() const { return server_->ConnectionString(database_); }

  std::unique_ptr<Registry> Ready() {
    auto registry = std::make_unique<Registry>(production::RegistryColumns());
    std::string error;
    EXPECT_EQ(registry->Connect(Target(), error), Status::Ok) << error;
    return registry;
  }

  static inline std::unique_ptr<test::PostgresServer> server_;
  static inline std::string problem_;
  static inline int databases_ = 0;
  std::string database_;
};

TEST_F(RegistryServer, SchemaIsCreatedOnceAndAnUnknownOneIsRefused) {
  Registry registry(production::RegistryColumns());
  std::string error;
  EXPECT_EQ(registry.Connect(Target(), error), Status::Failed);
  EXPECT_NE(error.find("vorsal-cli registry init"), std::string::npos) << error;
  ASSERT_EQ(registry.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(registry.Init(error), Status::Ok) << error;
  ASSERT_EQ(registry.Init(error), Status::Ok) << error;
  ASSERT_TRUE(server_->Sql(database_, "SELECT 1 / (count(*) = 1)::int FROM vorsal_schema"));
  // Tables of version 0 are brought up to date by init, not sent back to it.
  ASSERT_TRUE(server_->Sql(database_, "UPDATE vorsal_schema SET version = 0"));
  EXPECT_EQ(registry.Connect(Target(), error), Status::Failed);
  ASSERT_EQ(registry.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(registry.Init(error), Status::Ok) << error;
  EXPECT_EQ(registry.Connect(Target(), error), Status::Ok) << error;
  const std::string next = std::to_string(SchemaVersion + 1);
  ASSERT_TRUE(server_->Sql(database_, "UPDATE vorsal_schema SET version = " + next));
  EXPECT_EQ(registry.Connect(Target(), error), Status::Failed);
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// Every registry has an identity of its own, the same for every connection
// and kept by init; a registry made before identities gets one from init.
TEST_F(RegistryServer, EachRegistryHasItsOwnIdentityAndAnOlderOneGetsItsByInit) {
  std::string error;
  Registry first(production::RegistryColumns()), again(production::RegistryColumns());
  ASSERT_EQ(first.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(first.Init(error), Status::Ok) << error;
  ASSERT_EQ(again.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(again.Init(error), Status::Ok) << error;
  EXPECT_EQ(first.Id().size(), 32u) << first.Id();
  EXPECT_EQ(again.Id(), first.Id());
  const std::string other = database_ + "b";
  ASSERT_TRUE(server_->CreateDatabase(other));
  Registry second(production::RegistryColumns());
  ASSERT_EQ(second.Connect(server_->ConnectionString(other), error, true), Status::Ok) << error;
  ASSERT_EQ(second.Init(error), Status::Ok) << error;
  EXPECT_NE(second.Id(), first.Id());

  // The tables as version 1 made them: no identity.
  ASSERT_TRUE(server_->Sql(database_, "DROP TABLE vorsal_registry; UPDATE vorsal_schema SET version = 1"));
  Registry old(production::RegistryColumns());
  EXPECT_EQ(old.Connect(Target(), error), Status::Failed);
  EXPECT_NE(error.find("older than this program's"), std::string::npos) << error;
  EXPECT_NE(error.find("vorsal-cli registry init"), std::string::npos) << error;
  ASSERT_EQ(old.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(old.Init(error), Status::Ok) << error;
  EXPECT_EQ(old.Id().size(), 32u);
  ASSERT_EQ(old.Connect(Target(), error), Status::Ok) << error;
}

TEST_F(RegistryServer, StationsRacingThroughOneNetworkNeverShareAnAddress) {
  std::string error;
  { Registry r(production::RegistryColumns()); r.Connect(Target(), error, true); ASSERT_EQ(r.Init(error), Status::Ok) << error; }
  constexpr int Stations = 4, PerStation = 15;
  std::vector<std::vector<int>> taken(Stations);
  std::vector<std::thread> threads;
  for (int s = 0; s < Stations; ++s) {
    threads.emplace_back([&, s] {
      auto registry = Ready();
      std::string e;
      for (int i = 0; i < PerStation; ++i) {
        int address = -1;
        if (registry->TakeAddress(3, 1, 4095, {"run" + std::to_string(s), "host", "op", "p"}, address, e) ==
            Status::Ok) {
          taken[s].push_back(address);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<int> all;
  for (const auto& station : taken) all.insert(station.begin(), station.end());
  ASSERT_EQ(all.size(), std::size_t{Stations * PerStation});
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), Stations * PerStation);

  // The range is used up; only an address its own run gives back is free again.
  auto registry = Ready();
  int address = -1;
  EXPECT_EQ(registry->TakeAddress(3, 1, Stations * PerStation, {"x", "h", "o", "p"}, address, error),
            Status::Exhausted);
  const int given = taken[1][3];
  ASSERT_EQ(registry->ReleaseAddress(3, given, "run0", error), Status::Ok);
  EXPECT_EQ(registry->TakeAddress(3, 1, 4095, {"x", "h", "o", "p"}, address, error), Status::Ok);
  EXPECT_EQ(address, Stations * PerStation + 1);
  ASSERT_EQ(registry->ReleaseAddress(3, given, "run1", error), Status::Ok);
  EXPECT_EQ(registry->TakeAddress(3, 1, 4095, {"x", "h", "o", "p"}, address, error), Status::Ok);
  EXPECT_EQ(address, given);
}

TEST_F(RegistryServer, ServerLostMidRunLosesNoLineAndStoresNoneTwice) {
  std::string error;
  { Registry r(production::RegistryColumns()); r.Connect(Target(), error, true); ASSERT_EQ(r.Init(error), Status::Ok) << error; }
  test::TempDir dir;
  Spool spool(dir / "registry-pending");
  auto registry = Ready();
  SendReport report;
  int address = -1;
  ASSERT_EQ(registry->TakeAddress(3, 1, 4095, {"r", "h", "o", "p"}, address, error), Status::Ok);
  ASSERT_EQ(RecordOrKeep(*registry, spool, MakeLine("r", 1, "1", "ok"), report, error), Status::Ok) << error;

  ASSERT_TRUE(server_->Stop());
  EXPECT_EQ(registry->TakeAddress(3, 1, 4095, {"r", "h", "o", "p"}, address, error), Status::Unreachable);
  EXPECT_EQ(address, 1);
  EXPECT_EQ(RecordOrKeep(*registry, spool, MakeLine("r", 2, "", "failed"), report, error), Status::Unreachable);
  EXPECT_EQ(RecordOrKeep(*registry, spool, MakeLine("r", 3, "", "interrupted"), report, error), Status::Unreachable);
  EXPECT_EQ(platform::FileMode(spool.File()) & 077, 0u) << "kept lines are for this user alone";
  EXPECT_EQ(registry->Reconnect(error), Status::Unreachable);
  ASSERT_TRUE(server_->Resume());

  ASSERT_EQ(registry->Reconnect(error), Status::Ok) << error;
  ASSERT_EQ(registry->TakeAddress(3, 1, 4095, {"r", "h", "o", "p"}, address, error), Status::Ok);
  EXPECT_EQ(address, 2);
  ASSERT_EQ(RecordOrKeep(*registry, spool, MakeLine("r", 4, "2", "ok"), report, error), Status::Ok) << error;
  // A crash between sending and forgetting sends the kept lines again.
  ASSERT_TRUE(spool.Keep(*registry, MakeLine("r", 2, "", "failed"), error));
  ASSERT_EQ(spool.Send(*registry, report, error), Status::Ok);
  EXPECT_EQ(report.sent, 1);

  std::vector<Row> rows;
  ASSERT_EQ(registry->Lines(rows, error), Status::Ok) << error;
  std::vector<JournalRecord> records;
  for (const Row& row : rows) records.push_back(RecordOf(row));
  const std::vector<production::RunSummary> runs = production::SummarizeRuns(records);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].lines, 4);
  EXPECT_EQ(runs[0].done, 2);
  EXPECT_EQ(runs[0].failed, 2);
  EXPECT_EQ(runs[0].lowestAddress, 1);
  EXPECT_EQ(runs[0].highestAddress, 2);
  EXPECT_EQ(runs[0].seconds, 3);
}

// vorsal-cli's batch as stations run it: simulated adapters, the program
// itself, the registry in between.
// The batch in-process on stand-in modems, with this registry.
struct FakeStation : testing::CliBatch {
  void TestBody() override {}
  using CliBatch::Cli;
  using CliBatch::Lines;
  using CliBatch::ports;
  using CliBatch::stops;
  using CliBatch::journal;
};

// A modem whose write and read-back went unanswered may hold its address:
// the registry keeps it taken.
TEST_F(RegistryServer, AnAddressNeverReadBackStaysTakenInTheRegistry) {
  std::string error;
  Registry registry(production::RegistryColumns());
  ASSERT_EQ(registry.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(registry.Init(error), Status::Ok) << error;
  FakeStation station;
  testing::FakeModem silent;
  silent.writeUnanswered = true;
  station.ports["A"] = {silent};
  station.Cli({"batch", "--start", "70", "--network", "service", "--registry", Target()});
  const auto lines = station.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("result"), "failed");
  EXPECT_TRUE(server_->Sql(database_, "SELECT 1 / (count(*) = 1)::int FROM vorsal_address WHERE address = 70"))
      << "the address was given back";
}

// Another station's connection holds the network's lock: a stop while the
// batch waits for its address cancels the wait, and the modem is not
// written, nor is any address left taken.
TEST_F(RegistryServer, AStopWhileTheRegistryHangsWritesNoModem) {
  std::string error;
  Registry registry(production::RegistryColumns());
  ASSERT_EQ(registry.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(registry.Init(error), Status::Ok) << error;
  PGconn* holder = PQconnectdb(Target().c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PQclear(PQexec(holder, "BEGIN"));
  PQclear(PQexec(holder, "SELECT pg_advisory_xact_lock(7361, 0)"));  // the service network's lock

  FakeStation station;
  station.ports["A"] = {testing::FakeModem{}};
  std::thread operatorStops([&] {
    // Once the batch waits for the lock, the operator presses Ctrl+C.
    for (int i = 0; i < 1000; ++i) {
      PGresult* waiting = PQexec(holder, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted");
      const bool blocked = PQresultStatus(waiting) == PGRES_TUPLES_OK && std::string(PQgetvalue(waiting, 0, 0)) != "0";
      PQclear(waiting);
      if (blocked) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    station.stops = 1;
  });
  station.Cli({"batch", "--start", "80", "--network", "service", "--registry", Target()});
  operatorStops.join();
  PQfinish(holder);
  const auto lines = station.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("result"), "interrupted") << lines[0].at("message");
  EXPECT_EQ(lines[0].at("new_address"), "1") << "the modem was written after the stop";
  EXPECT_THAT(lines[0].at("message"), ::testing::HasSubstr("stopped while waiting for the registry"));
  EXPECT_TRUE(server_->Sql(database_, "SELECT 1 / (count(*) = 0)::int FROM vorsal_address"));
}

// The address is taken before the modem is touched: a network whose
// addresses are all taken leaves the modem without the key.
TEST_F(RegistryServer, AModemForWhichTheRegistryHasNoAddressGetsNoKey) {
  std::string error;
  Registry registry(production::RegistryColumns());
  ASSERT_EQ(registry.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(registry.Init(error), Status::Ok) << error;
  ASSERT_TRUE(server_->Sql(database_, "INSERT INTO vorsal_address (network, address, run_id, host, operator, port) "
                                      "SELECT 0, g, 'r', 'h', 'o', 'p' FROM generate_series(1, 4095) g"));
  FakeStation station;
  station.ports["A"] = {testing::FakeModem{}};
  const testing::CliRun run =
      station.Cli({"batch", "--start", "80", "--network", "service", "--key", "K", "--registry", Target()});
  EXPECT_EQ(run.status, 5) << run.err;
  const auto lines = station.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("result"), "refused");
  EXPECT_THAT(lines[0].at("message"), ::testing::HasSubstr("the network's addresses are used up"));
  EXPECT_EQ(lines[0].at("footprint"), "") << "the key was written first";
}

// A user the registry does not let take addresses is told so when the run
// starts, and nothing is written anywhere; a privilege taken away during
// the run is a refusal, never "cannot be reached".
TEST_F(RegistryServer, AUserWithoutPrivilegesIsToldSoAndNoModemIsWritten) {
  std::string error;
  Registry registry(production::RegistryColumns());
  ASSERT_EQ(registry.Connect(Target(), error, true), Status::Ok) << error;
  ASSERT_EQ(registry.Init(error), Status::Ok) << error;
  const std::string role = "clerk_" + database_;
  ASSERT_TRUE(server_->Sql(database_, "CREATE ROLE " + role + " LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO " +
                                          role));
  FakeStation reader;
  reader.ports["A"] = {testing::FakeModem{}};
  testing::CliRun run =
      reader.Cli({"batch", "--start", "90", "--network", "service", "--registry", Target() + " user=" + role});
  EXPECT_EQ(run.status, 6);
  EXPECT_THAT(run.err, ::testing::HasSubstr("INSERT on vorsal_address"));
  EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("reach")));
  EXPECT_FALSE(std::filesystem::exists(reader.journal)) << "a journal was begun for a run that could not start";
  EXPECT_EQ(reader.ports["A"].front().address, 1);

  ASSERT_TRUE(server_->Sql(database_, "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + role));
  FakeStation station;
  testing::FakeModem first;
  first.onKeyPart = [&](int part) {
    if (part == 8) {
      EXPECT_TRUE(server_->Sql(database_, "REVOKE INSERT ON vorsal_address FROM " + role));
    }
  };
  station.ports["A"] = {first, testing::FakeModem{}};
  run = station.Cli({"batch", "--start", "90", "--network", "service", "--key", "K", "--registry",
                     Target() + " user=" + role});
  EXPECT_EQ(run.status, 6);
  EXPECT_THAT(run.err, ::testing::Not(::testing::HasSubstr("cannot be reached")));
  const auto lines = station.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("result"), "ok");
  EXPECT_EQ(lines[1].at("result"), "refused");
  EXPECT_THAT(lines[1].at("message"), ::testing::HasSubstr("permission denied"));
  EXPECT_EQ(lines[1].at("footprint"), "");
}

class RegistryBatch : public RegistryServer {
 protected:
  void SetUp() override {
    RegistryServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Cli({"registry", "init", "--registry", Target()}).first, 0);
  }
  // Commands that journal get the station's journal and the registry.
  std::unique_ptr<testing::CliProcess> Start(std::vector<std::string> args, const std::string& station) {
    if (args.back() != "read") {
      args.insert(args.end(), {"--journal", (dir / (station + ".csv")).string(), "--registry", Target()});
    }
    return std::make_unique<testing::CliProcess>(exe_, args, std::vector<std::string>{},
                                                 dir / (station + ".out"), dir / (station + ".err"));
  }
  std::pair<int, std::string> Cli(std::vector<std::string> args, const std::string& station = "tool") {
    auto process = Start(std::move(args), station);
    const int status = process->Wait();
    return {status, process->Out() + process->Err()};
  }
  void Modem(SimProcess& sim, const std::string& name) {
    ASSERT_TRUE(sim.Start(VORSAL_SIM_EXE, {"--link", (dir / name).string()})) << sim.Error();
  }
  std::string Address(const std::string& name) {
    const std::string out = Cli({"-p", (dir / name).string(), "read"}).second;
    return out.substr(0, out.find('\n') + 1);
  }
  test::TempDir dir;
  std::filesystem::path exe_ = VORSAL_CLI_EXE;
};

TEST_F(RegistryBatch, AnUnreadableConnectionStringIsAUsageError) {
  testing::CliProcess run(exe_, {"journal", "--registry", "host='db"}, {}, dir / "out", dir / "err");
  EXPECT_EQ(run.Wait(), 2) << run.Err();
  EXPECT_NE(run.Err().find("connection string cannot be read"), std::string::npos) << run.Err();
}

// One batch's local journal and its registry rows hold the same lines,
// column for column: a field written into another column on either side,
// or bound to another column on insert, fails here.
TEST_F(RegistryBatch, CsvLinesAreTheRegistryRowsColumnForColumn) {
  // The program beside its Keys.ini, so the key needs no derivation.
  exe_ = dir / "vorsal-cli";
  std::filesystem::copy_file(VORSAL_CLI_EXE, exe_);
  test::WriteAll(dir / "Keys.ini", "[Keys]\r\nK=" + std::string(64, 'A') + "\r\n");
  test::WriteAll(dir / "key-name", "K\n");
  SimProcess sim;
  ASSERT_TRUE(sim.Start(VORSAL_SIM_EXE, {"--link", (dir / "m").string(), "--address", "2", "--no-ack-part", "3"}))
      << sim.Error();
  auto batch = Start({"-p", (dir / "m").string(), "batch", "--start", "7", "--network", "working", "--count", "1",
                      "--key-file", (dir / "key-name").string()},
                     "a");
  ASSERT_TRUE(batch->AwaitOutput("failed: key transfer")) << batch->Out() << batch->Err();
  sim.Stop();
  ASSERT_TRUE(sim.Start(VORSAL_SIM_EXE, {"--link", (dir / "m").string(), "--address", "3"})) << sim.Error();
  ASSERT_NE(batch->Wait(), -1);

  std::string error;
  const std::string text = test::ReadAll(dir / "a.csv");
  std::vector<std::vector<std::string>> csv;
  for (auto& record : testing::JournalRecords(text)) csv.push_back(std::move(record.second));
  ASSERT_EQ(csv.size(), 5u) << "the header, the run's start, two modems and its end: " << text;
  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < csv[0].size(); ++i) column[csv[0][i]] = i;
  Registry registry(production::RegistryColumns());
  ASSERT_EQ(registry.Connect(Target(), error), Status::Ok) << error;
  std::vector<Row> rows;
  ASSERT_EQ(registry.Lines(rows, error), Status::Ok) << error;
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> names = registry.JournalColumns();
  for (std::size_t line = 0; line < rows.size(); ++line) {
    ASSERT_EQ(rows[line].size(), names.size());
    EXPECT_EQ(rows[line][0], rows[line][1] + ":" + std::to_string(line + 1)) << "the line id";
    for (std::size_t i = 1; i < names.size(); ++i) {
      ASSERT_TRUE(column.count(names[i])) << names[i];
      EXPECT_EQ(rows[line][i], csv[line + 1][column[names[i]]]) << names[i] << " of line " << line + 1;
    }
  }
  // And each column holds what it is named for.
  const auto field = [&](std::size_t line, const char* name) { return csv[line][column.at(name)]; };
  EXPECT_EQ(field(2, "port"), (dir / "m").string());
  EXPECT_EQ(field(2, "adapter"), "") << "a pseudo-terminal is no USB adapter";
  EXPECT_EQ(field(2, "operation"), "batch");
  EXPECT_EQ(field(2, "old_address"), "2");
  EXPECT_EQ(field(2, "new_address"), "2") << "a modem whose key fails keeps its address";
  EXPECT_EQ(field(2, "old_network"), "service");
  EXPECT_EQ(field(2, "firmware"), "2.31");
  EXPECT_EQ(field(2, "result"), "failed");
  EXPECT_EQ(field(2, "message").rfind("key transfer: ", 0), 0u) << field(2, "message");
  EXPECT_EQ(field(3, "old_address"), "3");
  EXPECT_EQ(field(3, "new_address"), "7");
  EXPECT_EQ(field(3, "new_network"), "working");
  EXPECT_EQ(field(3, "result"), "ok");
  EXPECT_EQ(field(3, "message"), "");
  EXPECT_EQ(field(3, "footprint").size(), 11u) << field(3, "footprint");
  EXPECT_NE(batch->Out().find("footprint " + field(3, "footprint")), std::string::npos) << batch->Out();
  EXPECT_EQ(field(3, "run_id"), field(2, "run_id"));
  EXPECT_EQ(field(3, "run_id").size(), 16u);
  EXPECT_FALSE(field(3, "operator").empty());
  EXPECT_NE(field(3, "time").find('T'), std::string::npos);
  EXPECT_EQ(field(1, "operation"), "run-start");
  EXPECT_EQ(field(4, "operation"), "run-end");
}

// Two stations with two adapters each, all starting at address 1: twenty
// factory-default modems, five on each adapter in turn.
TEST_F(RegistryBatch, TwoStationsWithTwoAdaptersEachGiveTwentyModemsTwentyAddresses) {
  constexpr int Ports = 4, PerPort = 5;
  std::array<SimProcess, Ports> sims;
  const auto port = [&](int i) { return (dir / ("m" + std::to_string(i))).string(); };
  for (int i = 0; i < Ports; ++i) Modem(sims[i], "m" + std::to_string(i));
  std::vector<std::unique_ptr<testing::CliProcess>> stations;
  for (int first : {0, 2}) {
    stations.push_back(Start({"-p", port(first), "-p", port(first + 1), "batch", "--start", "1", "--network",
                              "working", "--count", std::to_string(2 * PerPort)},
                             first == 0 ? "a" : "b"));
  }
  for (int modem = 1; modem < PerPort; ++modem) {
    for (int i = 0; i < Ports; ++i) {
      const testing::CliProcess& station = *stations[i / 2];
      const std::string done = port(i) + ": address ";
      for (int tries = 0; tries < 3000; ++tries) {
        const std::string out = station.Out();
        int found = 0;
        for (auto at = out.find(done); at != std::string::npos; at = out.find(done, at + 1)) ++found;
        if (found >= modem) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      sims[i].Stop();  // the modem is disconnected, a new one comes
      Modem(sims[i], "m" + std::to_string(i));
    }
  }
  for (auto& station : stations) EXPECT_EQ(station->Wait(), 0) << station->Out() << station->Err();
  EXPECT_TRUE(server_->Sql(database_, "SELECT 1 / (count(DISTINCT new_address) = 20 AND count(*) = 20 AND "
                                      "max(new_address::int) = 20)::int FROM vorsal_journal WHERE result = 'ok'"));
  const auto summary = Cli({"journal"});
  EXPECT_EQ(std::count(summary.second.begin(), summary.second.end(), '\n'), 2) << summary.second;
  EXPECT_NE(summary.second.find("done 10, failed 0, skipped 0, addresses "), std::string::npos) << summary.second;
}

TEST_F(RegistryBatch, ServerLostMidBatchWritesNoUnregisteredAddressAndLosesNoLine) {
  SimProcess sim;
  Modem(sim, "m");
  auto batch = Start({"-p", (dir / "m").string(), "batch", "--start", "7", "--network", "working"}, "a");
  ASSERT_TRUE(batch->AwaitOutput("address 7 working (was 1 service")) << batch->Err();
  sim.Stop();
  ASSERT_TRUE(server_->Stop());
  Modem(sim, "m");
  EXPECT_EQ(batch->Wait(), 6) << batch->Err();
  EXPECT_NE(batch->Err().find("the registry cannot be reached: the batch stops"), std::string::npos) << batch->Err();
  EXPECT_EQ(Address("m"), "address: 1\n");
  ASSERT_TRUE(server_->Resume());
  for (int run = 0; run < 2; ++run) {
    const auto summary = Cli({"journal"}, "a");
    EXPECT_EQ(summary.second.find("sent") != std::string::npos, run == 0) << summary.second;
    EXPECT_NE(summary.second.find("done 1, failed 1, skipped 0, addresses 7-7"), std::string::npos) << summary.second;
  }
}

// Lines kept for the production registry wait there while a supervisor
// reads a test registry (told once how many wait, for which registry); a
// line kept before lines named their registry goes only to a batch's
// registry; the production registry then gets each line once.
TEST_F(RegistryBatch, KeptLinesGoOnlyToTheirOwnRegistry) {
  const std::string testreg = database_ + "test";
  ASSERT_TRUE(server_->CreateDatabase(testreg));
  const std::string testTarget = server_->ConnectionString(testreg);
  std::string error;
  {
    Registry r(production::RegistryColumns());
    ASSERT_EQ(r.Connect(testTarget, error, true), Status::Ok) << error;
    ASSERT_EQ(r.Init(error), Status::Ok) << error;
  }
  auto production = Ready();
  Spool spool(dir / "registry-pending.tsv");
  ASSERT_TRUE(spool.Keep(*production, MakeLine("p", 1, "7", "ok"), error)) << error;
  ASSERT_TRUE(spool.Keep(*production, MakeLine("p", 2, "8", "ok"), error)) << error;
  // As a station of the version before kept it: no registry named.
  test::WriteAll(dir / "registry-pending.tsv",
                 test::ReadAll(dir / "registry-pending.tsv") + EncodeLine({"", "", MakeLine("old", 1, "9", "ok")}));

  testing::CliProcess read(exe_, {"journal", "--journal", (dir / "a.csv").string(), "--registry", testTarget}, {},
                           dir / "out", dir / "err");
  EXPECT_EQ(read.Wait(), 0) << read.Err();
  EXPECT_TRUE(server_->Sql(testreg, "SELECT 1 / (count(*) = 0)::int FROM vorsal_journal")) << "sent to testreg";
  EXPECT_THAT(read.Err(), ::testing::HasSubstr("2 journal line(s) in " + (dir / "registry-pending.tsv").string() +
                                               " wait for another registry, database " + database_));
  EXPECT_THAT(read.Err(), ::testing::HasSubstr("1 journal line(s) in " + (dir / "registry-pending.tsv").string() +
                                               " wait for this station's next batch"));

  // A reading of the production registry takes its own lines, and only a
  // batch's connection the unnamed one.
  production::RegistryLink reader, batch;
  int sent = 0;
  ASSERT_TRUE(reader.Open(Target(), dir / "registry-pending.tsv", production::RegistryLink::Use::Read, sent, error))
      << error;
  EXPECT_EQ(sent, 2);
  EXPECT_TRUE(server_->Sql(database_, "SELECT 1 / (count(*) = 2)::int FROM vorsal_journal"));
  ASSERT_TRUE(batch.Open(Target(), dir / "registry-pending.tsv", production::RegistryLink::Use::Batch, sent, error))
      << error;
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(batch.TakeNotices().empty());
  EXPECT_EQ(test::ReadAll(dir / "registry-pending.tsv"), "");
  EXPECT_TRUE(server_->Sql(database_, "SELECT 1 / (count(*) = 3)::int FROM vorsal_journal"));
  EXPECT_TRUE(server_->Sql(testreg, "SELECT 1 / (count(*) = 0)::int FROM vorsal_journal"));
}

// A kept line the registry refuses for what it holds (a port name that is
// not UTF-8) is set aside with its reason, the others are sent, and the
// next reading is not held up by it.
TEST_F(RegistryBatch, ALineTheRegistryRefusesIsSetAsideAndTheRestGoesOn) {
  auto registry = Ready();
  Spool spool(dir / "registry-pending.tsv");
  std::string error;
  JournalRecord bad = RecordOf(MakeLine("r", 2, "8", "ok"));
  bad.port = "/dev/tty\xff";
  ASSERT_TRUE(spool.Keep(*registry, MakeLine("r", 1, "7", "ok"), error)) << error;
  ASSERT_TRUE(spool.Keep(*registry, production::RegistryRowOf(bad), error)) << error;
  ASSERT_TRUE(spool.Keep(*registry, MakeLine("r", 3, "9", "ok"), error)) << error;
  for (int run = 0; run < 2; ++run) {
    testing::CliProcess read(exe_, {"journal", "--journal", (dir / "a.csv").string(), "--registry", Target()}, {},
                             dir / "out", dir / "err");
    EXPECT_EQ(read.Wait(), 0) << read.Err();
    EXPECT_EQ(read.Err().find("set aside 1 line: ") != std::string::npos, run == 0) << read.Err();
    EXPECT_THAT(read.Err(), ::testing::Not(::testing::HasSubstr("reach")));
  }
  EXPECT_TRUE(server_->Sql(database_, "SELECT 1 / (count(*) = 2)::int FROM vorsal_journal"));
  const std::string aside = test::ReadAll(spool.SetAsideFile());
  EXPECT_THAT(aside, ::testing::HasSubstr("UTF8"));
  EXPECT_THAT(aside, ::testing::HasSubstr("/dev/tty\xff"));
  EXPECT_EQ(platform::FileMode(spool.SetAsideFile()) & 077, 0u);
  EXPECT_EQ(test::ReadAll(spool.File()), "");

  // A line refused as it is recorded is set aside too, and the call succeeds.
  SendReport report;
  bad.lineId = "r:4";
  EXPECT_EQ(RecordOrKeep(*registry, spool, production::RegistryRowOf(bad), report, error), Status::Ok) << error;
  EXPECT_EQ(report.setAside, 1);
  EXPECT_EQ(test::ReadAll(spool.File()), "");
}

// Another user's file in the spool's place could feed forged lines, sent
// as this station's: refused, and the file is left as it is.
TEST_F(RegistryServer, ASpoolFileOfAnotherUserIsRefused) {
  VORSAL_SKIP_UNLESS_ROOT();
  std::string error;
  { Registry r(production::RegistryColumns()); r.Connect(Target(), error, true); ASSERT_EQ(r.Init(error), Status::Ok) << error; }
  auto registry = Ready();
  test::TempDir dir;
  Spool spool(dir / "registry-pending.tsv");
  JournalRecord forged = RecordOf(MakeLine("r", 1, "7", "ok"));
  forged.host = "station-7";
  const std::string planted = EncodeLine({registry->Id(), "", production::RegistryRowOf(forged)});
  test::WriteAll(spool.File(), planted);
  ASSERT_EQ(::chown(spool.File().c_str(), test::OtherUserId, test::OtherGroupId), 0);
  SendReport report;
  EXPECT_EQ(spool.Send(*registry, report, error), Status::Failed);
  EXPECT_THAT(error, ::testing::HasSubstr("belongs to another user"));
  EXPECT_FALSE(spool.Keep(*registry, MakeLine("r", 2, "8", "ok"), error));
  EXPECT_EQ(test::ReadAll(spool.File()), planted);
  EXPECT_TRUE(server_->Sql(database_, "SELECT 1 / (count(*) = 0)::int FROM vorsal_journal"));
  // Nor is a link another user made followed.
  std::filesystem::remove(spool.File());
  std::filesystem::create_symlink(dir / "victim", spool.File());
  ASSERT_EQ(::lchown(spool.File().c_str(), test::OtherUserId, test::OtherGroupId), 0);
  EXPECT_FALSE(spool.Keep(*registry, MakeLine("r", 2, "8", "ok"), error));
  EXPECT_FALSE(std::filesystem::exists(dir / "victim"));
}

// Two stations' lines in the registry, one address given to two modems:
// the report across stations matches the registry's own summary, and the
// double shows in red.
TEST_F(RegistryBatch, ReportFromTheRegistryMatchesItsSummaryAndShowsADoubleAddressInRed) {
  std::vector<Row> rows;
  const char* const results[] = {"ok", "ok", "failed", "ok", "refused", "ok"};
  for (int i = 0; i < 6; ++i) {
    JournalRecord l = RecordOf(MakeLine(i < 3 ? "ra" : "rb", i, std::to_string(20 + i % 3), results[i]));
    l.host = i < 3 ? "station-1" : "station-2";
    l.newNetwork = "working";
    l.footprint = "F" + std::to_string(i);
    rows.push_back(production::RegistryRowOf(l));
  }
  auto registry = Ready();
  int added = 0;
  std::string error;
  ASSERT_EQ(registry->Record(rows, added, error), Status::Ok) << error;
  ASSERT_EQ(added, 6);

  const std::filesystem::path report = dir / "registry.html";
  const auto made = Cli({"report", "-o", report.string()});
  ASSERT_EQ(made.first, 0) << made.second;
  const auto summary = Cli({"journal"});
  ASSERT_EQ(summary.first, 0) << summary.second;
  EXPECT_NE(summary.second.find("done 2, failed 1"), std::string::npos) << summary.second;
  EXPECT_NE(summary.second.find("done 2, failed 1"), summary.second.rfind("done 2, failed 1")) << summary.second;

  if (testing::ChromiumPath().empty()) GTEST_SKIP() << "chromium is not installed here (scripts/install-deps installs it)";
  const testing::BrowserView view = testing::OpenInBrowser(report, dir.path());
  ASSERT_TRUE(view.problem.empty()) << view.problem;
  EXPECT_TRUE(view.console.empty()) << view.console.front();
  EXPECT_EQ(view.Count("lines"), 6);
  EXPECT_EQ(view.Count("done"), 4);
  EXPECT_EQ(view.Count("failed") + view.Count("refused"), 2);
  EXPECT_EQ(view.Count("series"), 2);
  // 20 went to modems F0 and F3, 21 to F1 alone, 22 to F5 alone.
  EXPECT_EQ(view.Count("doubles"), 1);
  EXPECT_EQ(view.Count("taken"), 2);
  EXPECT_EQ(view.probe.at("doubleFill"), "rgb(224, 0, 0)");
}

}  // namespace
}  // namespace vorsal::registry
