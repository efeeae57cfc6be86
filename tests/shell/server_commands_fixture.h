// The account and Garage commands through dispatch_command on the in-memory
// desktop, against the loopback fake server: the server's paths, a Garage
// the fake keeps and takes writes into, and a fixture to read "state" and
// set the Garage with.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/garage/garage_response.h"
#include "engine/ops/api.h"
#include "shell/tuning/engine_command.h"
#include "tests/shell/auth_fixture.h"

namespace gearloom {

inline const std::string kLogin = "/wp-json/corvantis/v1/auth/login";
inline const std::string kRefresh = "/wp-json/corvantis/v1/auth/refresh";
inline const std::string kMe = "/wp-json/corvantis/v1/me";
inline const std::string kGarage = "/wp-json/corvantis/v1/garage";

inline std::string garage_text(Json bikes) {
  return write_json(Json{{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}});
}

inline Json bike(const std::string& id) {
  return Json{{"id", id},       {"make", "Honda"},     {"model", "CBR600RR"}, {"year", 2009},
              {"primary", 1.5}, {"gears", {2.6, 1.9}}, {"front", 16},         {"rear", 44}};
}

// Takes a Garage write's body into the server's bikes: each bike it
// carries replaces the bike with its id, or joins the list.
inline void take_written_bikes(Json& bikes, const Json& body) {
  for (const Json& sent : body["bikes"]) {
    auto same = std::find_if(bikes.begin(), bikes.end(),
                             [&sent](const Json& kept) { return kept["id"] == sent["id"]; });
    if (same != bikes.end()) {
      *same = sent;
    } else {
      bikes.push_back(sent);
    }
  }
}

// The bike of the list with the id, or null.
inline Json held(const Json& bikes, const std::string& id) {
  for (const Json& bike : bikes) {
    if (bike["id"] == id) return bike;
  }
  return nullptr;
}

// The account's Garage on a fake server that takes writes in: a write
// keeps each bike it carries (in place of the bike with its id); reads and
// writes answer the whole Garage.
class GarageOnServer {
 public:
  explicit GarageOnServer(Json bikes) : bikes_(std::move(bikes)) {}

  // The bikes the server holds now.
  Json bikes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bikes_;
  }

  // The reply to a read or a write; with a gate, it waits there.
  testing::ScriptedReply reply(bool write, std::shared_ptr<testing::ReplyGate> gate = nullptr) {
    testing::ScriptedReply reply;
    reply.body_from = [this, write](const testing::RecordedRequest& request) {
      return write ? take(request) : text();
    };
    reply.gate = std::move(gate);
    return reply;
  }

 private:
  std::string text() {
    std::lock_guard<std::mutex> hold(lock_);
    return garage_text(bikes_);
  }

  std::string take(const testing::RecordedRequest& request) {
    const Json body = parse_json(request.body).value();
    std::lock_guard<std::mutex> hold(lock_);
    take_written_bikes(bikes_, body);
    return garage_text(bikes_);
  }

  std::mutex lock_;
  Json bikes_;
};

class ServerCommands : public AuthFixture {
 protected:
  ServerCommands() { point_at(server); }

  Json state() {
    CommandReply reply = call("engine", {{"cmd", "state"}, {"args", Json::object()}});
    EXPECT_TRUE(reply.ok()) << reply.text;
    return parse_json(reply.text).value();
  }

  // The answer of an engine operation that must succeed.
  Json engine_op(const std::string& name, const Json& args = Json::object()) {
    CommandReply reply = call("engine", {{"cmd", name}, {"args", args}});
    EXPECT_TRUE(reply.ok()) << name << ": " << reply.text;
    return reply.ok() ? parse_json(reply.text).value() : Json();
  }

  // The Garage list's entry of a bike, or null.
  Json listed(const std::string& id) {
    const Json list = engine_op("garage.remote_list");
    for (const Json& entry : list["bikes"]) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }

  // The Garage with the server's bikes `server_bikes` and this PC's `local`.
  void set_garage(const Json& server_bikes, std::vector<Json> local) {
    Engine& engine = states.get<Engine>();
    std::lock_guard<std::mutex> hold(engine.lock);
    engine.state.garage = GarageState{};
    ASSERT_TRUE(
        ingest_garage_response(engine.state.garage, parse_json(garage_text(server_bikes)).value()));
    engine.state.garage.local = std::move(local);
  }

  testing::FakeServer server;
};

}  // namespace gearloom
