#pragma once

// What the raider's two scripts (OnByShoot, MovePlayerOut) share of the raid's messages: the
// lasting message panel and the run of a raid report.

#include <functional>
#include <string>

#include "core/ExchangeFrame.h"
#include "platform/scene/Object.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"

namespace tarn {

class Engine;

// `panel` shown with `text` on its first child's label, and the health bar (the slider tagged
// "playerSlider") at 0. The panel stays up until the raid screen acts.
void ShowRaidPanel(Engine& engine, const Ref<Object>& panel, std::string text);

// A raid report run to its end. A transport failure shows text("InKey004") for the network
// and text("Inkey005") for an HTTP error through `popUp`; a refusal goes to the exchange's own
// handler and is followed by one more frame.
Routine RunRaidReport(Engine& engine, Exchange exchange, std::function<void(std::string)> popUp);

// Raid reports sent through RunRaidReport and not yet answered (or abandoned with their scene):
// the way home waits for them, so that the account it reads again already holds their outcome.
int RaidReportsUnderWay();

}  // namespace tarn
