/*
 * Gives each test its own scripted server and signs in to it over IMAP. connect_to hands back the
 * result, so a test can look at a refusal; connected_to throws instead, for tests that need a
 * working session. The other helpers read back what the server received or now stores.
 */
#pragma once
// ImapConn against the scripted server (fixtures/fake_imap.hpp): a fresh server per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/fake_imap.hpp"
#include "imap_src/imap_conn.hpp"

namespace fake_fixture {

using A = fixtures::FakeFault::Action;

class FakeTest : public ::testing::Test {
 protected:
  fixtures::TestCa ca;
  // Built from ca, so it must stay declared after it.
  fixtures::FakeImap fake{ca};

  static util::Result<imap_src::ImapConn> connect_to(fixtures::FakeImap& server,
                                                     imap_src::TlsTimeouts t = {}) {
    return imap_src::connect_with("localhost", server.port(), "user", imap_src::ImapAuth::Password{"pw"}, t);
  }
  static imap_src::ImapConn connected_to(fixtures::FakeImap& server, imap_src::TlsTimeouts t = {}) {
    auto c = connect_to(server, t);
    if (!c) throw std::runtime_error(c.error().text());
    return std::move(*c);
  }
  imap_src::ImapConn connected() { return connected_to(fake); }
  // Commands received after sign-in and CAPABILITY.
  std::vector<std::string> sent_after_sign_in() {
    auto all = fake.commands();
    // The clamp keeps the range valid when sign-in stopped early: one command received gives an
    // empty list.
    return {all.begin() + std::min<std::size_t>(2, all.size()), all.end()};
  }
  static std::vector<fixtures::FakeMessage> messages(fixtures::FakeImap& server, const std::string& folder) {
    // Copies under the server's lock, so callers can go through the messages after it is released.
    std::lock_guard lock(server.mutex());
    return server.find_folder(folder)->messages;
  }
  static bool holds(fixtures::FakeImap& server, const std::string& folder, const std::string& raw) {
    auto all = messages(server, folder);
    return std::any_of(all.begin(), all.end(), [&](const auto& m) { return m.raw == raw; });
  }
};

}  // namespace fake_fixture
