#pragma once

// A refusal as the screens show it: the screen's own text (text("Inkey006"), or the login
// screen's text("registFail")) directly followed by the code, as the game has always shown it,
// and then what the code means for that endpoint, in the player's language. The meanings are
// texts of their own, keyed "Code" + endpoint + code ("CodeGameEarnMoney2"); a code without one
// shows as before.

#include <string>
#include <string_view>

namespace tarn {

// The meaning of `code` as `endpoint` answers it; "" when there is no text for it.
std::string CodeMeaning(std::string_view endpoint, std::string_view code);

// text(leadKey) + code + the meaning.
std::string RefusalText(std::string_view endpoint, std::string_view code,
                        std::string_view leadKey = "Inkey006");

}  // namespace tarn
