// libcurl, opened on first use. Linked in, it and what it brings (TLS, LDAP, SSH, Kerberos...)
// cost every start of the window 8–13 ms before main, for HTTP that only a sign-in, an update
// check or a guess at a server's settings makes.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace util {

struct CurlLib {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free_text;
};

// The library, opened and set up once (from any thread); nullptr where it cannot be, with the
// reason in `why` when asked for.
const CurlLib* curl_lib(std::string* why = nullptr);

// Handles of the opened library, freed by it.
struct CurlEasyFree {
  void operator()(CURL* c) const { curl_lib()->easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
struct CurlListFree {
  void operator()(curl_slist* l) const { curl_lib()->slist_free_all(l); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

}  // namespace util
