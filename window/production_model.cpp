#include "window/production_model.h"

#include "platform/files.h"
#include "production/journal.h"
#include "window/texts.h"

#include <algorithm>
#include <cstdlib>

namespace vorsal {

namespace {

std::string Filled(std::string_view text, const std::string& value) { return texts::Worded(text, {value}); }

std::string Number(int n) { return std::to_string(n); }

std::string OutcomeWords(const production::EndReason& reason) {
  if (reason.stopped) return texts::OutcomeStopped;
  switch (reason.outcome) {
    case production::Outcome::NoReply: return texts::OutcomeNoReply;
    case production::Outcome::NotAccepted: return texts::OutcomeNotAccepted;
    case production::Outcome::PortLost: return texts::OutcomePortLost;
    case production::Outcome::Ok: break;
  }
  return {};
}

std::string NetworkWords(int network) {
  return network == NetworkService ? texts::NetworkServiceName : texts::NetworkWorkingName;
}

// Why a modem did not end well, in the user's words; a reason with no
// wording here keeps a Russian headline and the journal's own words.
std::string EndWords(const production::ModemEnded& modem) {
  using production::EndStep;
  const production::EndReason& r = modem.reason;
  const std::string outcome = OutcomeWords(r);
  const std::string kept = Filled(texts::EndNothingWritten, Number(r.address));
  std::string words;
  switch (r.step) {
    case EndStep::SeenAddress: words = Filled(texts::EndSeenAddress, Number(r.address)); break;
    case EndStep::NoKeyFunctions: words = Filled(texts::EndNoKeyFunctions, modem.found.firmware); break;
    case EndStep::RegistryExhausted: words = texts::EndRegistryExhausted + kept; break;
    case EndStep::RegistryStopped: words = texts::EndRegistryStopped + kept; break;
    case EndStep::RegistryLost: words = texts::EndRegistryLost + kept; break;
    case EndStep::AddressesUsedUp:
      words = texts::Worded(texts::EndAddressesUsedUp, {Number(r.address), Number(MaxAddress)}) +
              Filled(texts::EndNothingWritten, Number(modem.found.address));
      break;
    case EndStep::KeyTransfer:
      if (!outcome.empty()) {
        words = texts::Worded(texts::EndKeyTransfer, {outcome, Number(r.keyParts), Number(KeyPartCount)});
      }
      break;
    case EndStep::FootprintRead:
      if (!outcome.empty()) words = Filled(texts::EndFootprintRead, outcome);
      break;
    case EndStep::FootprintDiffers: words = texts::EndFootprintDiffers; break;
    case EndStep::StoppedBeforeAddress: words = Filled(texts::EndStoppedBeforeAddress, Number(r.address)); break;
    case EndStep::AddressWrite:
      if (!outcome.empty()) {
        words = Filled(texts::EndAddressWrite, outcome);
        if (r.mayHold) words += Filled(texts::EndMayHold, Number(r.address));
      }
      break;
    case EndStep::ReadBack:
      if (!outcome.empty()) words = Filled(texts::EndReadBack, outcome);
      break;
    case EndStep::AddressDiffers:
      words = texts::Worded(texts::EndAddressDiffers, {Number(r.address), NetworkWords(r.network)});
      break;
    case EndStep::RegistryRefused:  // the registry's own words follow
    case EndStep::Configured: break;
  }
  if (!words.empty()) return words;
  const std::string headline = r.step == EndStep::RegistryRefused ? texts::EndRegistryRefused : texts::EndNotConfigured;
  return modem.record.message.empty() ? headline : headline + ": " + modem.record.message;
}

PortTile NewTile(const production::BatchPort& port) {
  PortTile tile;
  tile.port = port.path;
  tile.adapter = port.adapter;
  return tile;
}

bool Contains(const std::vector<production::BatchPort>& ports, const std::string& path) {
  return std::any_of(ports.begin(), ports.end(), [&](const production::BatchPort& p) { return p.path == path; });
}

}  // namespace

std::string WithoutPassword(const std::string& connection) {
  std::string text = connection;
  // URI form: scheme://user:password@host/...
  if (const std::size_t scheme = text.find("://"); scheme != std::string::npos) {
    const std::size_t authority = scheme + 3;
    const std::size_t at = text.find('@', authority);
    const std::size_t slash = text.find('/', authority);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const std::size_t colon = text.find(':', authority);
      if (colon != std::string::npos && colon < at) text.erase(colon, at - colon);
    }
  }
  // Key-value form and URI parameters: password=... up to a space or '&'.
  for (std::size_t at = text.find("password="); at != std::string::npos; at = text.find("password=", at)) {
    const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '?' || text[at - 1] == '&';
    if (!starts) {
      ++at;
      continue;
    }
    std::size_t end = at + 9;
    if (end < text.size() && text[end] == '\'') {
      for (++end; end < text.size() && text[end] != '\''; ++end) {
        if (text[end] == '\\') ++end;
      }
      if (end < text.size()) ++end;
    } else {
      while (end < text.size() && text[end] != ' ' && text[end] != '&') ++end;
    }
    // The separator after it goes too, or the one before it at the end.
    if (end < text.size()) ++end;
    else if (at > 0) --at;
    text.erase(at, end - at);
  }
  return text;
}

ProductionSettings RememberedSettings(const ProductionSettings& settings) {
  ProductionSettings kept = settings;
  kept.keyName.clear();
  kept.registry = WithoutPassword(settings.registry);
  return kept;
}

std::string PortTile::Text() const {
  switch (step) {
    case TileStep::Waiting: return texts::TileWaiting;
    case TileStep::Key: return Filled(texts::TileKey, std::to_string(keyParts));
    case TileStep::Address: return Filled(texts::TileAddress, std::to_string(address));
    case TileStep::Done: return Filled(texts::TileDone, std::to_string(address));
    case TileStep::Failed: return Filled(texts::TileFailed, reason);
    case TileStep::Disconnect: return texts::TileDisconnect;
    case TileStep::TakeAway: return Filled(texts::TileTakeAway, reason);
    case TileStep::Lost: return texts::TileLost;
    case TileStep::Stopped: return texts::TileStopped;
  }
  return {};
}

TileColour PortTile::Colour() const {
  switch (step) {
    case TileStep::Key:
    case TileStep::Address: return TileColour::Busy;
    case TileStep::Done: return TileColour::Done;
    case TileStep::Failed:
    case TileStep::TakeAway: return TileColour::Failed;
    case TileStep::Lost: return TileColour::Lost;
    default: return TileColour::Idle;
  }
}

ProductionModel::ProductionModel(Clock now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::steady_clock::now(); };
}

std::vector<production::BatchPort> ProductionModel::OfferedPorts(const std::vector<production::BatchPort>& system,
                                                                 const std::string& heldByMainWindow) {
  std::vector<production::BatchPort> offered;
  for (const production::BatchPort& port : system) {
    if (port.path != heldByMainWindow) offered.push_back(port);
  }
  return offered;
}

bool ProductionModel::Start(const ProductionSettings& settings, const std::vector<production::BatchPort>& ports,
                            std::string& error) {
  if (ports.empty()) {
    error = texts::ProductionNoPorts;
    return false;
  }
  const std::lock_guard<std::mutex> guard(mutex_);
  settings_ = settings;
  state_ = RunState::Running;
  stops_ = 0;
  started_ = ended_ = now_();
  tiles_.clear();
  for (const production::BatchPort& port : ports) tiles_.push_back(NewTile(port));
  counters_ = {};
  counters_.nextAddress = settings.start;
  counters_.fromRegistry = !settings.registry.empty();
  journal_.clear();
  messages_.clear();
  return true;
}

void ProductionModel::Finished(const production::BatchResult& result) {
  const std::lock_guard<std::mutex> guard(mutex_);
  counters_ = result.counters;
  state_ = RunState::Finished;
  ended_ = now_();
  for (PortTile& tile : tiles_) {
    if (tile.step == TileStep::Waiting || tile.step == TileStep::Disconnect) tile.step = TileStep::Stopped;
  }
}

void ProductionModel::Stop() {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (state_ == RunState::Running) {
    stops_ = 1;
    state_ = RunState::Stopping;
  } else if (state_ == RunState::Stopping) {
    stops_ = 2;
    state_ = RunState::Abandoning;
  }
}

int ProductionModel::StopRequests() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return stops_;
}

bool ProductionModel::MayCloseWithoutAsking() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return state_ == RunState::Idle || state_ == RunState::Finished;
}

std::vector<production::BatchPort> ProductionModel::PortsChanged(const std::vector<production::BatchPort>& present) {
  const std::lock_guard<std::mutex> guard(mutex_);
  std::vector<production::BatchPort> joining;
  if (state_ != RunState::Running) return joining;
  for (PortTile& tile : tiles_) {
    if (!Contains(present, tile.port)) tile.step = TileStep::Lost;
    else if (tile.step == TileStep::Lost) tile.step = TileStep::Waiting;  // plugged in again: its worker reopens it
  }
  if (!settings_.allUsbAdapters) return joining;
  for (const production::BatchPort& port : present) {
    if (port.adapter.empty() || TileOf(port.path) != nullptr) continue;
    tiles_.push_back(NewTile(port));
    joining.push_back(port);
  }
  return joining;
}

RunState ProductionModel::State() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return state_;
}

std::vector<PortTile> ProductionModel::Tiles() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return tiles_;
}

std::string ProductionModel::NextText(int next) const {
  return counters_.fromRegistry ? std::string(texts::NextFromRegistry) : std::to_string(next);
}

ProductionCounters ProductionModel::Counters() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  ProductionCounters counters;
  counters.done = counters_.done;
  counters.failed = counters_.failed;
  counters.next = NextText(counters_.nextAddress);
  const auto until = state_ == RunState::Finished ? ended_ : now_();
  counters.elapsedSeconds =
      state_ == RunState::Idle ? 0 : std::chrono::duration_cast<std::chrono::seconds>(until - started_).count();
  if (counters.elapsedSeconds > 0) {
    counters.modemsPerHour = static_cast<int>(counters.done * 3600LL / counters.elapsedSeconds);
  }
  return counters;
}

std::vector<std::string> ProductionModel::JournalLines() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return {journal_.rbegin(), journal_.rend()};
}

std::vector<std::string> ProductionModel::Messages() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return messages_;
}

PortTile* ProductionModel::TileOf(const std::string& port) {
  const auto found = std::find_if(tiles_.begin(), tiles_.end(), [&](const PortTile& t) { return t.port == port; });
  return found == tiles_.end() ? nullptr : &*found;
}

void ProductionModel::PortFailed(const std::string& port, const std::string& failure) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port)) {
    tile->step = TileStep::Failed;
    tile->reason = texts::TilePortNotOpened;
  }
  // The system's reason comes first in English; the window's own advice,
  // when the line gave one, follows on the next lines.
  const std::size_t advice = failure.find('\n');
  messages_.push_back(Filled(texts::RunPortNotOpened, port) + "\n" +
                      (advice == std::string::npos ? failure : failure.substr(advice + 1)));
}

void ProductionModel::Waiting(const std::string& port, std::optional<int> nextAddress) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (nextAddress) counters_.nextAddress = *nextAddress;
  if (PortTile* tile = TileOf(port); tile && tile->step != TileStep::Lost) tile->step = TileStep::Waiting;
}

void ProductionModel::KeyParts(const std::string& port, int acknowledged) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port)) {
    tile->step = TileStep::Key;
    tile->keyParts = acknowledged;
  }
}

void ProductionModel::AddressWriting(const std::string& port, int address) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port)) {
    tile->step = TileStep::Address;
    tile->address = address;
  }
}

void ProductionModel::Ended(const production::ModemEnded& modem) {
  const std::lock_guard<std::mutex> guard(mutex_);
  journal_.push_back(production::CsvLine(production::CsvFieldsOf(modem.record)));
  if (PortTile* tile = TileOf(modem.port)) {
    const production::Counted counted = production::CountOf(modem.record.result);
    tile->step = counted == production::Counted::Failed ? TileStep::Failed : TileStep::Done;
    tile->address = std::atoi(modem.record.newAddress.c_str());
    tile->reason = counted == production::Counted::Failed ? EndWords(modem) : std::string();
  }
}

void ProductionModel::Counters(const production::BatchCounters& counters) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const bool fromRegistry = counters_.fromRegistry;
  counters_ = counters;
  counters_.fromRegistry = fromRegistry || counters.fromRegistry;
}

// The tile keeps saying how its modem ended until the user takes it away.
void ProductionModel::Disconnect(const std::string& port) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port); tile && tile->step != TileStep::Done && tile->step != TileStep::Failed) {
    tile->step = TileStep::Disconnect;
  }
}

// A modem that failed twice without leaving its port: the tile says to
// take it away, and why it failed.
void ProductionModel::TakeAway(const std::string& port) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port)) tile->step = TileStep::TakeAway;
}

void ProductionModel::AlreadyConfigured(const std::string& port, int address) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port)) {
    tile->step = TileStep::Done;
    tile->address = address;
  }
}

void ProductionModel::LeftForCount(const std::string& port, int) { Disconnect(port); }

void ProductionModel::LeftAtStop(const std::string& port, int) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port)) tile->step = TileStep::Stopped;
}

// Its worker keeps trying to open it; the port list's next refresh shows it
// waiting again once it is back.
void ProductionModel::AdapterGone(const std::string& port) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (PortTile* tile = TileOf(port)) tile->step = TileStep::Lost;
}

void ProductionModel::JournalFailed(const std::string& error) {
  const std::lock_guard<std::mutex> guard(mutex_);
  messages_.push_back(std::string(texts::RunJournalFailed) + "\n" + error);
}

void ProductionModel::RegistryLost(const std::string& error, const std::filesystem::path& spool) {
  const std::lock_guard<std::mutex> guard(mutex_);
  messages_.push_back(Filled(texts::RunRegistryLost, platform::Utf8FromPath(spool)) + "\n" + error);
  if (state_ == RunState::Running) state_ = RunState::Stopping;
}

}  // namespace vorsal
