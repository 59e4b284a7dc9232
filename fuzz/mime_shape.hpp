#pragma once
// Half of the inputs go inside a multipart skeleton, so that mutations start from MIME
// structure rather than from nothing.
#include <cstddef>
#include <cstdint>
#include <string>

inline std::string shaped(const std::uint8_t* data, std::size_t size, bool wrap) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (!wrap) return body;
  return "Subject: f\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
         "text/plain\r\n\r\n"
         "t\r\n--b\r\n" +
         body + "\r\n--b--\r\n";
}
