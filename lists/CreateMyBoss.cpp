// The boss screen's write panel: a message of 5 to 200 UTF-16 code units, trimmed, sent to the
// server as the player's word to his boss.

#include <utility>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/PlayerText.h"
#include "core/RefusalText.h"
#include "lists/ListScreens.h"
#include "platform/scene/Engine.h"

namespace tarn {

void CreateMyBoss::ShowWriteBoss() {
    if (writeBoss) {
        writeBoss->setActive(true);
    }
}

void CreateMyBoss::CloseWriteBoss() {
    if (writeBoss) {
        writeBoss->setActive(false);
    }
}

std::optional<std::string> CreateMyBoss::MessageCheck(const std::string& trimmed) {
    const std::size_t units = Utf16Length(trimmed);
    if (units < kShortestMessage) {
        return "Inkey037";
    }
    if (units > kLongestMessage) {
        return "Inkey038";
    }
    return std::nullopt;
}

void CreateMyBoss::SubmitInfo() {
    Object* field = engine().findWithTag("WriteInfo");
    inputInfo = field != nullptr ? field->getComponent<TextInput>() : nullptr;
    std::string message = TrimWhiteSpace(inputInfo ? std::string_view(inputInfo->text) : "");
    if (const auto refusal = MessageCheck(message)) {
        // The panel stays open and the input keeps what was typed.
        ShowText(*refusal);
        return;
    }
    startRoutine(UpLoadWriteInfo(std::move(message)));
}

Routine CreateMyBoss::UpLoadWriteInfo(std::string strMessage) {
    Exchange exchange = MessageExchange(DataBase::GetInstance(), engine().settings(),
                                        MessageKind::BrotherWord, strMessage);
    exchange.failed = [this](const HttpReply& reply) { ShowTransportFailure(reply); };
    exchange.refused = [this](const std::string& code) {
        startRoutine(ALLMessageShow(RefusalText("GameLuoBen", code)));
    };
    // Any other answer is an acceptance: the panel closes, and the input keeps its text.
    exchange.accepted = [this](const std::string&) {
        CloseWriteBoss();
        startRoutine(ALLMessageShow(LanguageMange::Text("MessageSent")));
    };
    co_await RunExchange(engine(), std::move(exchange));
}

}  // namespace tarn
