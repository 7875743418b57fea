/*
 * Takes one request from form to callback: it joins the address, posts the form and ends in
 * failed, refused or accepted, skipping a callback that is not set. Transport errors are sorted
 * out first, so the payload is cut only from a reply without one.
 */
#include "core/ExchangeFrame.h"

#include <algorithm>

#include "core/DataBase.h"
#include "platform/scene/Engine.h"
#include "protocol/Endpoints.h"
#include "protocol/Records.h"

namespace tarn {

std::string EndpointAddress(const Settings& settings, std::string_view endpoint) {
    std::string base = settings.serverBase;
    // "http://host:8080/" in a settings file must not turn into a path beginning with "//".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + std::string(protocol::kEndpointPrefix) + std::string(endpoint);
}

Routine RunExchange(Engine& engine, Exchange exchange) {
    const std::string url = EndpointAddress(engine.settings(), exchange.endpoint);
    // The exchange lives in this routine's own frame, so its codes and callbacks last through the
    // wait.
    const HttpReply reply = co_await engine.http().postForm(url, std::move(exchange.form));
    if (reply.networkError || reply.httpError) {
        if (exchange.failed) {
            exchange.failed(reply);
        }
        co_return;
    }
    const std::string payload = DataBase::SubstringText(reply.text);
    const auto& codes = exchange.refusalCodes;
    // The whole payload must equal a code: with "2" listed, "25" still goes to accepted.
    if (std::find(codes.begin(), codes.end(), payload) != codes.end()) {
        if (exchange.refused) {
            exchange.refused(payload);
        }
        co_return;
    }
    if (exchange.accepted) {
        exchange.accepted(payload);
    }
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
    return protocol::split(text, separator);
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
    return protocol::parseInt32(text);
}

}  // namespace tarn
