#include "window/production_model.h"

#include <gtest/gtest.h>

namespace vorsal {
namespace {

using namespace std::chrono_literals;
using production::BatchPort;

class Production : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  ProductionModel model{[this] { return now; }};
  const std::vector<BatchPort> ports = {{"/dev/ttyUSB0", "0403:6001 serial A"}, {"/dev/ttyUSB1", "0403:6001 serial B"}};

  void Begin(ProductionSettings settings = {}) {
    settings.start = 20;
    settings.keyName = "K";
    std::string error;
    ASSERT_TRUE(model.Start(settings, ports, error)) << error;
  }
  production::ModemEnded Modem(const std::string& port, const std::string& address, const std::string& result,
                               const std::string& message = "") {
    production::ModemEnded modem;
    modem.port = port;
    modem.record.port = port;
    modem.record.newAddress = address;
    modem.record.result = result;
    modem.record.message = message;
    return modem;
  }
  const PortTile Tile(std::size_t i) const { return model.Tiles().at(i); }
};

TEST_F(Production, TilesFollowEachModemAndTheCountersMeasureTheRun) {
  Begin();
  model.Waiting(ports[0].path, 20);
  EXPECT_EQ(Tile(0).Text(), "Ожидание модема");
  model.KeyParts(ports[0].path, 3);
  EXPECT_EQ(Tile(0).Text(), "Ключ: часть 3 из 8");
  EXPECT_EQ(Tile(0).Colour(), TileColour::Busy);
  model.AddressWriting(ports[0].path, 20);
  EXPECT_EQ(Tile(0).Text(), "Запись адреса 20");
  model.Ended(Modem(ports[0].path, "20", "ok"));
  model.Counters({1, 0, 0, 21, false});
  model.Disconnect(ports[0].path);
  EXPECT_EQ(Tile(0).Text(), "Готово: адрес 20") << "the tile says how its modem ended until it is taken away";
  EXPECT_EQ(Tile(0).Colour(), TileColour::Done);
  model.Ended(Modem(ports[1].path, "7", "failed", "key transfer: no reply"));
  model.Counters({1, 1, 0, 21, false});
  EXPECT_EQ(Tile(1).Text(), "Ошибка: модем не настроен: key transfer: no reply")
      << "a reason without words of its own keeps a Russian headline and the journal's";
  EXPECT_EQ(Tile(1).Colour(), TileColour::Failed);
  model.TakeAway(ports[1].path);
  EXPECT_EQ(Tile(1).Text(), "Уберите модем, он дважды не настроен: модем не настроен: key transfer: no reply");
  EXPECT_EQ(Tile(0).adapter, "0403:6001 serial A");

  now += 30min;
  ProductionCounters counters = model.Counters();
  EXPECT_EQ(counters.done, 1);
  EXPECT_EQ(counters.failed, 1);
  EXPECT_EQ(counters.next, "21");
  EXPECT_EQ(counters.elapsedSeconds, 1800);
  EXPECT_EQ(counters.modemsPerHour, 2);
  const std::vector<std::string> journal = model.JournalLines();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_NE(journal[0].find(",key transfer: no reply"), std::string::npos) << "newest first: " << journal[0];

  // With the registry the next address is not the station's to tell.
  ProductionSettings registry;
  registry.registry = "host=db dbname=vorsal";
  Begin(registry);
  model.Counters({0, 0, 1, 25, true});
  EXPECT_EQ(model.Counters().next, "из реестра");
}

TEST_F(Production, TheFirstStopFinishesTheModemsInHandTheSecondAbandonsThemAndClosingAsksMeanwhile) {
  EXPECT_TRUE(model.MayCloseWithoutAsking());
  Begin();
  EXPECT_FALSE(model.MayCloseWithoutAsking());
  model.Stop();
  EXPECT_EQ(model.State(), RunState::Stopping);
  EXPECT_EQ(model.StopRequests(), 1);
  EXPECT_FALSE(model.MayCloseWithoutAsking());
  model.Stop();
  EXPECT_EQ(model.State(), RunState::Abandoning);
  EXPECT_EQ(model.StopRequests(), 2);
  model.Stop();
  EXPECT_EQ(model.StopRequests(), 2);
  now += 10s;
  model.Finished({production::Verdict::Interrupted, {0, 1, 0, 20, false}});
  EXPECT_EQ(model.State(), RunState::Finished);
  EXPECT_TRUE(model.MayCloseWithoutAsking());
  now += 1h;
  EXPECT_EQ(model.Counters().elapsedSeconds, 10) << "the clock stops with the run";
  EXPECT_EQ(Tile(0).Text(), "Остановлено");
}

TEST_F(Production, AnUnpluggedAdapterShowsAsLostWhileANewOneJoinsAnAllAdaptersRun) {
  Begin();
  const BatchPort newcomer{"/dev/ttyUSB2", "067b:2303 serial C"};
  const BatchPort builtIn{"/dev/ttyS0", ""};
  const std::vector<BatchPort> joined = model.PortsChanged({ports[0], newcomer, builtIn});
  EXPECT_EQ(Tile(1).Text(), "Адаптер отключён");
  EXPECT_EQ(Tile(1).Colour(), TileColour::Lost);
  EXPECT_EQ(Tile(0).Text(), "Ожидание модема") << "the others go on";
  ASSERT_EQ(joined.size(), 1u) << "only a USB adapter joins";
  EXPECT_EQ(joined[0].path, newcomer.path);
  ASSERT_EQ(model.Tiles().size(), 3u);
  model.Waiting(ports[1].path, 20);
  EXPECT_EQ(Tile(1).Text(), "Адаптер отключён") << "its worker waits for it to come back";
  EXPECT_TRUE(model.PortsChanged({ports[0], ports[1], newcomer}).empty());
  EXPECT_EQ(Tile(1).Text(), "Ожидание модема");

  ProductionSettings chosen;
  chosen.allUsbAdapters = false;
  Begin(chosen);
  EXPECT_TRUE(model.PortsChanged({ports[0], ports[1], newcomer}).empty()) << "a chosen list stays as chosen";
}

TEST(ProductionSettingsTest, TheKeyNameIsNeverKeptNorTheRegistrysPasswordAndTheMainWindowsPortIsNotOffered) {
  ProductionSettings settings;
  settings.keyName = "Цех 1";
  settings.registry = "postgresql://operator:s3cret@db.local:5432/vorsal?sslmode=require";
  ProductionSettings kept = RememberedSettings(settings);
  EXPECT_EQ(kept.keyName, "");
  EXPECT_EQ(kept.registry, "postgresql://operator@db.local:5432/vorsal?sslmode=require");
  EXPECT_EQ(WithoutPassword("host=db password='a b\\'c' dbname=vorsal"), "host=db dbname=vorsal");
  EXPECT_EQ(WithoutPassword("host=db dbname=vorsal password=x"), "host=db dbname=vorsal");
  EXPECT_EQ(WithoutPassword("postgresql://db/vorsal?sslmode=require&password=x"), "postgresql://db/vorsal?sslmode=require");
  EXPECT_EQ(WithoutPassword("host=db user=nopassword=1"), "host=db user=nopassword=1");

  const std::vector<BatchPort> offered =
      ProductionModel::OfferedPorts({{"/dev/ttyUSB0", "a"}, {"/dev/ttyUSB1", "b"}}, "/dev/ttyUSB0");
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].path, "/dev/ttyUSB1");
}

}  // namespace
}  // namespace vorsal
