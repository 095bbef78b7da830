#include "platform/net/HttpSocket.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

#include <curl/curl.h>

#include "platform/AsciiText.h"
#include "platform/Exceptions.h"
#include "platform/QuantityText.h"
#include "platform/TextEncoding.h"
#include "platform/WholeBuffer.h"
#include "platform/net/HeaderFields.h"

// Every request runs on a multi handle of its own, so that the wait can be
// sliced: between slices the client runs the application's events (Yield),
// and a request started by one of those events runs nested on its own handle.

namespace platform {
namespace {

std::function<bool()>& eventPump() {
  static std::function<bool()> pump;
  return pump;
}

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool holdsLineBreak(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string trimmed(std::string_view text) { return std::string(platform::AsciiTrimmed(text, " \t\r\n")); }

}  // namespace

// Where the body of one request goes.
struct HttpSocket::Transfer {
  enum class Kind { Text,
                    File,
                    Head } kind = Kind::Text;
  std::string* text = nullptr;
  int fd = -1;
  bool writeFailed = false;
  int writeError = 0;  // errno of the failed write, so a full disk says so
  HttpHeaders* headers = nullptr;
  std::uint64_t received = 0;  // header and body bytes: the measure of progress
  std::uint64_t headerBytes = 0;
  std::uint64_t bodyBytes = 0;
  std::uint64_t headerLimit = 0;
  std::uint64_t bodyLimit = 0;
  bool headersTooLarge = false;
  bool bodyTooLarge = false;
  std::string malformed;      // why the headers cannot be taken, when they cannot
  bool interim = false;       // the answer being read is an interim one (1xx)
  bool headersEnded = false;  // the final answer's headers have all come
  // The last field line, held until the next line shows whether
  // continuation lines go on with its value.
  std::optional<std::pair<std::string, std::string>> field;
};

namespace {

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<HttpSocket::Transfer*>(context);
  std::size_t length = size * count;
  transfer->received += length;
  if (length > transfer->bodyLimit - transfer->bodyBytes) {
    transfer->bodyTooLarge = true;
    return 0;  // makes libcurl end the request with a write error
  }
  transfer->bodyBytes += length;
  if (transfer->text != nullptr) {
    transfer->text->append(data, length);
    return length;
  }
  if (const int error = platform::WriteWhole(transfer->fd, std::string_view(data, length)); error != 0) {
    transfer->writeFailed = true;
    transfer->writeError = error;
    return 0;  // makes libcurl end the request with a write error
  }
  return length;
}

// The headers that say where the body ends, what it is and where the answer
// leads are taken only when the answer means one thing by them: a length of
// digits alone (or one number repeated in a list), and each of them once or
// always with values that mean the same (a client that took the first and
// one that took the last would read different answers). Empty when the
// header line can be taken; `value` becomes what the answer means by it.
std::string conflictOf(const HttpHeaders& headers, const std::string& name, std::string& value) {
  const std::string* earlier = headers.Find(name);
  if (platform::AsciiEqualsIgnoringCase(name, "Content-Length")) {
    bool listsTwo = false;
    auto length = http::contentLengthOf(value, listsTwo);
    if (listsTwo || (length && earlier != nullptr && *earlier != *length))
      return "The answer names two different Content-Length values";
    if (!length) return "The answer's Content-Length is not a number of bytes";
    value = std::move(*length);
  } else if (platform::AsciiEqualsIgnoringCase(name, "Content-Type")) {
    if (earlier != nullptr && http::comparableMediaType(*earlier) != http::comparableMediaType(value))
      return "The answer names two different Content-Type values";
  } else if (platform::AsciiEqualsIgnoringCase(name, "Location")) {
    if (earlier != nullptr && http::comparableLocation(*earlier) != http::comparableLocation(value))
      return "The answer names two different Location values";
  } else {
    return {};
  }
  // The same meaning again: the value first given stands.
  if (earlier != nullptr) value = *earlier;
  return {};
}

// Takes the field held in `transfer` among the headers once its value is
// whole; false, with transfer.malformed saying why, when it cannot be taken.
bool takeField(HttpSocket::Transfer& transfer) {
  if (!transfer.field) return true;
  auto [name, value] = std::move(*transfer.field);
  transfer.field.reset();
  if (std::string conflict = conflictOf(*transfer.headers, name, value); !conflict.empty()) {
    transfer.malformed = std::move(conflict);
    return false;
  }
  transfer.headers->Add(std::move(name), std::move(value));
  return true;
}

// Whether a status line opens an interim answer (1xx), after which the
// final answer's own status line and headers follow.
bool isInterim(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  return space != std::string_view::npos && space + 1 < statusLine.size() && statusLine[space + 1] == '1';
}

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<HttpSocket::Transfer*>(context);
  auto* headers = transfer->headers;
  std::size_t length = size * count;
  transfer->received += length;
  if (length > transfer->headerLimit - transfer->headerBytes) {
    transfer->headersTooLarge = true;
    return 0;
  }
  transfer->headerBytes += length;
  // libcurl hands a chunked body's trailer fields here too, after the body,
  // which the headers alone have already shaped: a trailer saying otherwise
  // would make the answer mean two things.
  if (transfer->headersEnded) return length;
  std::string_view line(data, length);
  if (line.starts_with(' ') || line.starts_with('\t')) {
    // A continuation line (obs-fold) goes on with the field above it, as
    // browsers read it: dropped, it would leave a value cut short that
    // means something else ("text/html" of "text/html image/jpeg"). libcurl
    // frames the body by the first line of a length or a coding alone, so
    // such a field folded would be read two ways.
    if (!transfer->field) return length;
    auto& [name, value] = *transfer->field;
    if (platform::AsciiEqualsIgnoringCase(name, "Content-Length") ||
        platform::AsciiEqualsIgnoringCase(name, "Transfer-Encoding")) {
      transfer->malformed = "The answer's " + name + " goes on over a continuation line";
      transfer->field.reset();
      return 0;  // makes libcurl end the request
    }
    const std::string more = trimmed(line);
    if (!more.empty()) value += value.empty() ? more : " " + more;
    return length;
  }
  // Any other line ends the field above it.
  if (!takeField(*transfer)) return 0;  // makes libcurl end the request
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (after an interim one): only its own headers count.
    *headers = HttpHeaders();
    transfer->interim = isInterim(line);
  } else if (trimmed(line).empty()) {
    transfer->headersEnded = !transfer->interim;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string name = trimmed(line.substr(0, colon));
    // A line whose name is no token is no field; it is passed over, as
    // browsers pass it over, so that no lookup can take it for one.
    if (!http::isToken(name)) return length;
    transfer->field.emplace(std::move(name), trimmed(line.substr(colon + 1)));
  }
  return length;
}

}  // namespace

bool IsHttpAddress(const std::string& address) {
  return platform::AsciiStartsWithIgnoringCase(address, "http://") ||
         platform::AsciiStartsWithIgnoringCase(address, "https://");
}

std::optional<std::uint64_t> ContentLengthOf(std::string_view value) {
  bool listsTwo = false;
  const std::optional<std::string> digits = http::contentLengthOf(value, listsTwo);
  if (!digits) return std::nullopt;
  std::uint64_t length = 0;
  if (std::from_chars(digits->data(), digits->data() + digits->size(), length).ec != std::errc())
    return std::numeric_limits<std::uint64_t>::max();
  return length;
}

void HttpSocket::SetEventPump(std::function<bool()> pump) { eventPump() = std::move(pump); }

HttpSocket::HttpSocket() {
  initialiseCurlOnce();
  requestHeaders_.Add("Accept", "*/*");
  requestHeaders_.Add("Accept-Language", "en");
}

HttpSocket::~HttpSocket() = default;

bool HttpSocket::SetRequestHeader(const std::string& name, const std::string& value) {
  if (name.empty() || holdsLineBreak(name) || holdsLineBreak(value) ||
      name.find(':') != std::string::npos)
    return false;
  requestHeaders_.Add(name, value);
  return true;
}

std::string HttpSocket::PageHeader(const std::string& name) const {
  const std::string* value = responseHeaders_.Find(name);
  return value != nullptr ? *value : std::string();
}

std::string HttpSocket::Get(const std::string& address, std::int32_t timeoutSeconds) {
  std::string body;
  Transfer transfer;
  transfer.text = &body;
  // What arrived of an answer that failed (fell silent, was cut short of its
  // declared length, passed a limit) is never the whole document.
  if (!perform(address, timeoutSeconds, transfer)) body = std::string();
  return body;
}

bool HttpSocket::GetToFile(const std::string& address, const std::string& path,
                           std::int32_t timeoutSeconds) {
  Transfer transfer;
  transfer.kind = Transfer::Kind::File;
  if (busy_ || !refusalOf(address).empty()) {
    // Refused before the file is touched: nothing was asked of the network.
    return perform(address, timeoutSeconds, transfer);
  }
  transfer.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (transfer.fd < 0) {
    int code = errno;
    responseHeaders_ = {};
    status_ = 0;
    error_ = Error::FileError;
    limitReached_ = false;
    errorMessage_ = "Cannot create " + path + ": " + SystemErrorText(code);
    return false;
  }
  bool ok = false;
  try {
    ok = perform(address, timeoutSeconds, transfer);
  } catch (...) {
    ::close(transfer.fd);
    throw;
  }
  if (::close(transfer.fd) != 0 && ok) {
    const int code = errno;
    error_ = Error::FileError;
    errorMessage_ = "Cannot write " + path + ": " + SystemErrorText(code);
    ok = false;
  }
  return ok;
}

HttpHeaders HttpSocket::GetHeaders(const std::string& address, std::int32_t timeoutSeconds) {
  Transfer transfer;
  transfer.kind = Transfer::Kind::Head;
  if (!perform(address, timeoutSeconds, transfer)) return {};
  return responseHeaders_;
}

std::string HttpSocket::refusalOf(const std::string& address) const {
  if (!IsHttpAddress(address)) return "Not an http or https address";
  if (address.size() > limits.addressBytes) return "The address is longer than " + platform::SizeText(limits.addressBytes);
  return {};
}

bool HttpSocket::perform(const std::string& address, std::int32_t timeoutSeconds,
                         Transfer& transfer) {
  // A request made while this client waits (from a pumped event) fails at
  // once and leaves the waiting request's results alone.
  if (busy_) return false;
  responseHeaders_ = {};
  status_ = 0;
  error_ = Error::None;
  errorMessage_.clear();
  limitReached_ = false;
  auto fail = [this](Error error, std::string message) {
    error_ = error;
    errorMessage_ = std::move(message);
    return false;
  };
  if (std::string refusal = refusalOf(address); !refusal.empty()) return fail(Error::Refused, std::move(refusal));

  // Released however the wait ends, also by an exception from the pump.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easyHandle(curl_easy_init(),
                                                                 curl_easy_cleanup);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multiHandle(curl_multi_init(),
                                                                    curl_multi_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(nullptr,
                                                                         curl_slist_free_all);
  CURL* easy = easyHandle.get();
  CURLM* multi = multiHandle.get();
  if (easy == nullptr || multi == nullptr) return fail(Error::Network, "Cannot start a request");
  for (const auto& [name, value] : requestHeaders_)
    headerList.reset(curl_slist_append(headerList.release(), (name + ": " + value).c_str()));
  curl_slist* headerLines = headerList.get();

  long seconds = timeoutSeconds > 0 ? static_cast<long>(timeoutSeconds) : 0L;
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerLines);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, seconds);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, receiveHeader);
  // A proxy's answer to CONNECT is no part of the server's answer.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  transfer.headers = &responseHeaders_;
  transfer.headerLimit = limits.headerBytes;
  transfer.bodyLimit = transfer.kind == Transfer::Kind::File ? limits.fileBytes : limits.textBytes;
  if (transfer.kind == Transfer::Kind::Head) {
    // The length a header answer declares is the length of a body never sent.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // A declared length over the limit is refused before any of the body comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.bodyLimit));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  }

  struct Attached {
    CURLM* multi;
    CURL* easy;
    bool& busy;
    ~Attached() {
      curl_multi_remove_handle(multi, easy);
      busy = false;
    }
  } attached{multi, easy, busy_};
  busy_ = true;
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  bool stalled = false;
  bool overran = false;
  // libcurl's own low-speed check averages over several seconds; the time-out
  // here is the plain time since the last byte arrived. Both it and the limit
  // on duration count the request's own time: events run while it waits can
  // run a whole other job, which is no fault of this answer, so that time is
  // left out.
  using Clock = std::chrono::steady_clock;
  Clock::duration inEvents{};
  auto ownTime = [&inEvents] { return Clock::now() - inEvents; };
  const auto started = ownTime();
  auto lastProgress = started;
  std::uint64_t receivedBefore = 0;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    if (running == 0) break;
    const auto now = ownTime();
    if (transfer.received != receivedBefore) {
      receivedBefore = transfer.received;
      lastProgress = now;
    } else if (seconds > 0 && now - lastProgress >= std::chrono::seconds(seconds)) {
      stalled = true;
      break;
    }
    if (limits.requestSeconds > 0 && now - started >= std::chrono::seconds(limits.requestSeconds)) {
      overran = true;
      break;
    }
    const auto& pump = eventPump();
    bool pumping = Yield && pump;
    curl_multi_poll(multi, nullptr, 0, pumping ? 10 : 100, nullptr);
    if (!pumping) continue;
    const auto pumpStarted = Clock::now();
    const bool goOn = pump();
    inEvents += Clock::now() - pumpStarted;
    if (!goOn) {
      cancelled = true;
      break;
    }
  }
  // An answer that ends without the empty line after its headers still
  // holds its last field.
  takeField(transfer);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued))
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  status_ = static_cast<std::int32_t>(code);

  // A declared length over the limit is refused before any of the body comes
  // (libcurl checks it as the headers arrive): that costs nothing, unlike a
  // body or headers cut off at their limit.
  const bool refusedUnread = result == CURLE_FILESIZE_EXCEEDED && transfer.bodyBytes == 0;
  limitReached_ = overran || transfer.headersTooLarge ||
                  ((transfer.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) && !refusedUnread);

  if (cancelled) return fail(Error::Cancelled, "The application is quitting");
  if (stalled)
    return fail(Error::TimedOut,
                "No data arrived for " + CountText(static_cast<std::uint64_t>(seconds), "second", "seconds"));
  if (overran)
    return fail(Error::TooLong, "The answer took longer than " +
                                    CountText(static_cast<std::uint64_t>(limits.requestSeconds), "second", "seconds"));
  if (transfer.headersTooLarge)
    return fail(Error::TooLarge, "The answer's headers are larger than " + platform::SizeText(transfer.headerLimit));
  if (transfer.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
    return fail(Error::TooLarge, "The answer is larger than " + platform::SizeText(transfer.bodyLimit));
  if (!transfer.malformed.empty()) return fail(Error::Malformed, transfer.malformed);
  if (result == CURLE_OK) return true;
  std::string text = curl_easy_strerror(result);
  if (transfer.writeFailed)
    return fail(Error::FileError,
                "Cannot write the downloaded data: " + SystemErrorText(transfer.writeError));
  if (result == CURLE_OPERATION_TIMEDOUT) return fail(Error::TimedOut, text);
  if (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_URL_MALFORMAT)
    return fail(Error::Refused, text);
  return fail(Error::Network, text);
}

}  // namespace platform
