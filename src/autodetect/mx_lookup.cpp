/*
 * Asks DNS for the MX records of one domain and turns the answer into a plain list of host names,
 * most preferred first. Each call opens its own resolver state, optionally points it at the
 * configured server, sends one query, then parses, sorts and strips the records. The resolver is
 * held by a smart pointer, so each early return closes it too.
 */
#include "autodetect/mx_lookup.hpp"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "autodetect/net_settings.hpp"

namespace autodetect {
namespace {

// A resolver of this lookup alone, closed when it ends.
struct Resolver {
  struct __res_state state;
  bool open = false;
  Resolver() {
    std::memset(&state, 0, sizeof state);
    open = res_ninit(&state) == 0;
  }
  ~Resolver() {
    if (open) res_nclose(&state);
  }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
};

}  // namespace

std::vector<std::string> lookup_mx(const std::string& domain) {
  auto resolver = std::make_unique<Resolver>();
  if (!resolver->open) return {};
  res_state state = &resolver->state;

  const NetSettings net = net_settings();
  if (net.dns_server) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(net.dns_server->port);
    if (inet_pton(AF_INET, net.dns_server->host.c_str(), &addr.sin_addr) != 1) return {};
    // Must follow res_ninit, which fills these fields from the system configuration; a count of 1
    // leaves this server as the only one asked.
    state->nsaddr_list[0] = addr;
    state->nscount = 1;
    state->retrans = net.dns_retrans_seconds;
    state->retry = net.dns_retries;
  }

  // A fully qualified name, so that no search domain is appended.
  const std::string name = domain + ".";
  // One byte more than the longest possible DNS message, 65,535 bytes.
  std::vector<unsigned char> answer(65536);
  int len = res_nquery(state, name.c_str(), ns_c_in, ns_t_mx, answer.data(), static_cast<int>(answer.size()));
  if (len <= 0) return {};

  ns_msg msg;
  if (ns_initparse(answer.data(), len, &msg) != 0) return {};
  std::vector<std::pair<unsigned, std::string>> records;
  for (int i = 0; i < ns_msg_count(msg, ns_s_an); ++i) {
    ns_rr rr;
    if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) return {};
    // Other types, such as a CNAME on the way, may share the answer section. MX data needs two
    // bytes of preference and at least one of name.
    if (ns_rr_type(rr) != ns_t_mx || ns_rr_class(rr) != ns_c_in || ns_rr_rdlen(rr) < 3) continue;
    const unsigned char* rdata = ns_rr_rdata(rr);
    unsigned preference = ns_get16(rdata);
    char host[NS_MAXDNAME];
    // The name may point back into earlier parts of the message, hence the bounds of the whole
    // answer.
    if (ns_name_uncompress(ns_msg_base(msg), ns_msg_end(msg), rdata + 2, host, sizeof host) < 0) return {};
    records.emplace_back(preference, host);
  }
  // Pairs compare by number, then by host: (10, b), (5, z), (10, a) becomes z, a, b.
  std::stable_sort(records.begin(), records.end());

  std::vector<std::string> out;
  for (auto& [pref, host] : records) {
    while (!host.empty() && host.back() == '.') host.pop_back();
    out.push_back(std::move(host));
  }
  return out;
}

}  // namespace autodetect
