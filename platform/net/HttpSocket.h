#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CaseInsensitiveDictionary.h"
#include "platform/PictureHeader.h"

namespace platform {

// Header names are protocol words, matched by their ASCII letters alone.
using HttpHeaders = CaseInsensitiveDictionary<std::string, FoldedAscii>;

// A synchronous HTTP/1.0 client over libcurl, one request at a time.
//
// Every new client sends "Accept: */*" and "Accept-Language: en"; headers set
// with SetRequestHeader go with every later request of the same client.
// Redirects are never followed (the caller reads HTTPStatusCode and the
// "Location" header) and only http:// and https:// addresses are requested.
//
// A time-out counts seconds without progress: a server that keeps sending
// slowly is waited for, one that stalls ends the request after that many
// seconds. Besides, every request is bounded whatever the server sends (see
// Limits): its whole duration, its header lines and its body. A request
// answers success when the exchange ended without a network error, time-out
// or limit, whatever the HTTP status; a body that ends before the length its
// headers declare is a network error. An answer that could be read two ways
// fails as malformed: a Content-Length of anything but digits (or one number
// repeated in a list), or a Content-Length, Content-Type or Location given
// twice with values that HTTP does not hold to mean the same
// (platform/net/HeaderFields.h). A field folded onto continuation lines
// (a line that begins with a space or a tab) is one value, each fold read as
// a space, as browsers read it; a folded Content-Length or
// Transfer-Encoding, which libcurl reads by its first line alone, fails as
// malformed. The trailer fields after a chunked body are no headers: they
// are never among the response headers.
//
// The time-out and the limit on duration count the request's own time: time
// spent in events run while it waits (Yield), which may run other requests
// and whole jobs, is left out.
//
// With Yield on, the client runs the application's pending events while it
// waits, through the pump that the GUI layer installs (SetEventPump). A pump
// that answers false (the application is quitting) ends the wait: the
// request then fails as cancelled.
//
// A request made on a client that is still waiting (from an event run while
// it waits) fails at once and leaves the waiting request alone.
//
// Methods are virtual so that tests can stand in for the network.
class HttpSocket {
 public:
  // Status of the last request, besides HTTPStatusCode.
  enum class Error : std::int32_t {
    None = 0,
    TimedOut = 1,
    Network = 2,    // could not resolve, connect, send or receive
    Refused = 3,    // not an http:// or https:// address, malformed or too long
    FileError = 4,  // the target file could not be created or written
    Cancelled = 5,  // the application quit while the request waited
    TooLarge = 6,   // the body or the headers passed their limit
    TooLong = 7,    // the whole request passed its limit on duration
    Malformed = 8,  // the answer's headers can be read two ways
  };

  // What one request may cost at most. Every client starts with these
  // figures; the README names them.
  struct Limits {
    // A body read into memory: a page, JSON or XML. Reading one costs
    // several times its size (Qt's readers hold it in UTF-16, and more), so
    // this is what bounds a job's memory; the services send pages of some
    // hundred KiB.
    std::uint64_t textBytes = std::uint64_t{4} << 20;
    // A body written to a file: one picture, which is not taken past this
    // length anyway.
    std::uint64_t fileBytes = static_cast<std::uint64_t>(kMaxPictureBytes);
    // All response header lines together (below libcurl's own bound, so
    // that this one names the cause).
    std::uint64_t headerBytes = std::uint64_t{256} << 10;
    // The whole request, however steadily the data comes.
    std::int32_t requestSeconds = 120;
    // An address, which pages name: servers take about this much, and the
    // pages of a publication all built on one long address would otherwise
    // send it again for each page. A longer one is refused unsent.
    std::uint64_t addressBytes = std::uint64_t{8} << 10;
  };
  Limits limits;

  HttpSocket();
  virtual ~HttpSocket();
  HttpSocket(const HttpSocket&) = delete;
  HttpSocket& operator=(const HttpSocket&) = delete;

  // Sets (or replaces, names compared without regard to case) a header sent
  // with every later request. A value or name holding CR or LF is refused
  // (returns false), so page text can never inject a header line.
  virtual bool SetRequestHeader(const std::string& name, const std::string& value);

  // GET into text: the body received; "" after any failure, so that part of
  // an answer never passes for the whole.
  virtual std::string Get(const std::string& address, std::int32_t timeoutSeconds);

  // GET into the file at path, which is created (or emptied when it exists)
  // before connecting. True when the exchange ended without a network error
  // or time-out, whatever the HTTP status; the body is then in the file.
  // After a failure the file may hold part of a body (never more than the
  // limit for files).
  virtual bool GetToFile(const std::string& address, const std::string& path,
                         std::int32_t timeoutSeconds);

  // Header-only request (HEAD). The response headers; empty after a failure.
  virtual HttpHeaders GetHeaders(const std::string& address, std::int32_t timeoutSeconds);

  // Results of the last request.
  virtual std::int32_t HTTPStatusCode() const { return status_; }
  // A response header by name (case ignored); "" when it was not sent.
  virtual std::string PageHeader(const std::string& name) const;
  const HttpHeaders& PageHeaders() const { return responseHeaders_; }
  Error LastError() const { return error_; }
  // The last request ended at one of the limits (TooLarge, TooLong) while its
  // answer arrived: the same request again would cost as much again before
  // failing alike. A body whose declared length is over the limit is refused
  // before it comes (TooLarge too), which costs nothing: not counted here.
  bool LimitReached() const { return limitReached_; }
  const std::string& LastErrorMessage() const { return errorMessage_; }

  // Pump events while waiting (off for a new client).
  bool Yield = false;

  // The application's event pump: runs pending events once and answers false
  // when the application is quitting. Installed once at start-up by the GUI
  // layer; without one, Yield has no effect.
  static void SetEventPump(std::function<bool()> pump);

  struct Transfer;  // where one request's body goes

 private:
  // Why the address is not asked for (no http or https, too long); empty
  // when it is.
  std::string refusalOf(const std::string& address) const;
  bool perform(const std::string& address, std::int32_t timeoutSeconds, Transfer& transfer);

  HttpHeaders requestHeaders_;
  HttpHeaders responseHeaders_;
  std::int32_t status_ = 0;
  Error error_ = Error::None;
  std::string errorMessage_;
  bool limitReached_ = false;
  bool busy_ = false;  // a request waits (events may be pumped meanwhile)
};

// True for an address that begins with "http://" or "https://" (case ignored).
bool IsHttpAddress(const std::string& address);

// The body length a Content-Length value declares: digits alone, or one
// number repeated in a list (a length past 64 bits stands as the largest);
// none when the value is no number of bytes or lists two.
std::optional<std::uint64_t> ContentLengthOf(std::string_view value);

}  // namespace platform
