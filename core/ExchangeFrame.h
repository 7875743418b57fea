#pragma once

// The exchange frame: every talk with the game server is one form POST to an endpoint of the
// game's web service, a reply that is an XML document carrying one string (the payload), and
// one of three outcomes, tested in this order:
//   1. transport failure: the request did not complete (network) or the server answered with
//      an HTTP error status (400 or above); the reply body is not looked at;
//   2. refusal: the payload equals one of the endpoint's refusal codes (whole text, case
//      sensitive); the store is left as it is;
//   3. otherwise the payload is the success record (possibly ""), which the endpoint reads.
// An endpoint fills in an Exchange (name, form, refusal codes, handlers) and the issuing screen
// runs it as one of its own step routines:
//
//   Routine Login::LoginByYes(std::string name, std::string pwd) {
//       co_await RunExchange(engine(), Exchange{wire name, form, refusal codes, ...});
//   }
//
// The routine belongs to the screen that started it, so a reply that arrives after the screen's
// scene has been unloaded is never handled. Nothing is retried and there is no time limit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Http.h"
#include "platform/scene/Routine.h"

namespace tarn {

class Engine;
struct Settings;

struct Exchange {
    std::string endpoint;                   // the wire name (protocol/Endpoints.h)
    FormFields form;                        // in the order the endpoint sends them
    std::vector<std::string> refusalCodes;  // e.g. {"2", "10"}
    // The request did not complete (reply.networkError) and/or the server answered with an
    // error status (reply.httpError): both flags may be set, and each has its own message.
    std::function<void(const HttpReply& reply)> failed;
    std::function<void(const std::string& code)> refused;
    std::function<void(const std::string& payload)> accepted;
};

// "<server base address>/ODBBaFaLiya.asmx/<endpoint>".
std::string EndpointAddress(const Settings& settings, std::string_view endpoint);

// Posts the exchange's form, waits for the reply and hands the outcome to exactly one handler
// (a handler left empty means that outcome does nothing).
Routine RunExchange(Engine& engine, Exchange exchange);

// Helpers for reading success records.
// Splits at every `separator`: "a[b[" gives "a", "b", "" (as the game's records expect).
std::vector<std::string> SplitText(std::string_view text, char separator);
// A 32-bit signed decimal integer: optional '-', then digits only, nothing else, in range.
std::optional<std::int32_t> ParseDecimal(std::string_view text);

}  // namespace tarn
