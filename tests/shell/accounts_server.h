// A loopback accounts server of several riders for the shell's checks: a
// login by e-mail, the account read, and each rider's Garage found by the
// request's token (a write keeps each bike it carries). Every renewal is
// refused. The Garage's reads and writes answer as the test scripts them,
// through read_reply and write_reply.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/shell/server_commands_fixture.h"

namespace gearloom {

// A rider the server knows: the e-mail that signs in, the key its Garage
// is kept under, and the account read's body.
struct FakeRider {
  std::string email;
  std::string key;
  std::string me;
};

class AccountsServer {
 public:
  AccountsServer(testing::FakeServer& server, const std::vector<FakeRider>& riders) {
    for (const FakeRider& rider : riders) riders_[rider.email] = rider;
    server.script("POST", kLogin,
                  reply([this](const testing::RecordedRequest& r) { return login(r); }));
    server.script("POST", kRefresh, {401, R"({"message":"expired"})"});
    server.script("GET", kMe, reply([this](const testing::RecordedRequest& r) { return me(r); }));
  }

  // The reply to a read of the token's Garage; with a gate, it waits there.
  testing::ScriptedReply read_reply(std::shared_ptr<testing::ReplyGate> gate = nullptr) {
    testing::ScriptedReply read =
        reply([this](const testing::RecordedRequest& r) { return garage_of(r); });
    read.gate = std::move(gate);
    return read;
  }

  // The reply to a write: stored in the token's Garage, its answer lost
  // when `lost`.
  testing::ScriptedReply write_reply(bool lost = false) {
    testing::ScriptedReply stored =
        reply([this](const testing::RecordedRequest& r) { return write(r); });
    stored.close_unanswered = lost;
    return stored;
  }

  Json bikes(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    return garages_[key];
  }
  void set_bikes(const std::string& key, Json bikes) {
    std::lock_guard<std::mutex> hold(lock_);
    garages_[key] = std::move(bikes);
  }

 private:
  using Body = std::function<std::string(const testing::RecordedRequest&)>;

  static testing::ScriptedReply reply(Body body) {
    testing::ScriptedReply r;
    r.body_from = std::move(body);
    return r;
  }

  std::string login(const testing::RecordedRequest& request) {
    const std::string email = parse_json(request.body).value()["email"].get<std::string>();
    std::lock_guard<std::mutex> hold(lock_);
    const std::string token = email.substr(0, 1) + std::to_string(++logins_);
    owners_[token] = &riders_.at(email);
    return testing::pair_text(token, "R" + token);
  }

  // The rider of the request's token.
  const FakeRider& owner(const testing::RecordedRequest& request) {
    const std::string token = request.header("authorization").substr(7);  // after "Bearer "
    std::lock_guard<std::mutex> hold(lock_);
    return *owners_.at(token);
  }

  std::string me(const testing::RecordedRequest& request) { return owner(request).me; }

  std::string garage_of(const testing::RecordedRequest& request) {
    const std::string& key = owner(request).key;
    std::lock_guard<std::mutex> hold(lock_);
    return garage_text(garages_[key]);
  }

  std::string write(const testing::RecordedRequest& request) {
    const std::string& key = owner(request).key;
    const Json body = parse_json(request.body).value();
    std::lock_guard<std::mutex> hold(lock_);
    Json& bikes = garages_[key];
    take_written_bikes(bikes, body);
    return garage_text(bikes);
  }

  std::map<std::string, FakeRider> riders_;  // by e-mail; fixed once made
  std::mutex lock_;
  std::map<std::string, Json> garages_;             // key -> bikes
  std::map<std::string, const FakeRider*> owners_;  // token -> rider
  int logins_ = 0;
};

}  // namespace gearloom
