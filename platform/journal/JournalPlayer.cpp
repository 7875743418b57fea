/*
 * Replays a journal by walking a single cursor through its entries, driven by the engine's
 * per-frame callbacks. frameStarting opens a run of frames and, on the run's last frame, queues
 * the replies that follow it; controlStep and frameEnded then feed the control entries behind
 * those. Every callback is gated on playing_, and runLeft_ at 0 means that the entries at the
 * cursor belong to the current frame. Any mismatch goes through fail, which keeps the reason and
 * stops the replay.
 */
#include "platform/journal/JournalPlayer.h"

#include "platform/scene/Object.h"
#include "platform/ui/Joystick.h"
#include "platform/ui/Widgets.h"

namespace tarn {

JournalPlayer::JournalPlayer(Engine& engine, JournalGame game, Journal journal)
    : engine_(engine), game_(std::move(game)), journal_(std::move(journal)) {
    frames_ = journal_.frames();
}

// The engine and its HTTP client hold plain pointers to this object while it observes, so they
// must be withdrawn before it goes.
JournalPlayer::~JournalPlayer() {
    stop();
}

// May be called repeatedly and from inside a callback: observing_ ensures that the observers are
// withdrawn once per start. The HTTP client stays offline.
void JournalPlayer::stop() {
    playing_ = false;
    engine_.setControlsLocked(false);
    if (observing_) {
        engine_.removeObserver(*this);
        engine_.http().setObserver(previousHttp_);
        observing_ = false;
    }
}

void JournalPlayer::fail(std::string why) {
    // The first reason is kept, since later failures may only follow from it. played_ counts
    // finished frames, so a failure during the very first frame reports frame 0.
    if (error_.empty()) {
        error_ = "the replay went another way than the journal at frame " +
                 std::to_string(played_) + ": " + why;
    }
    stop();
}

bool JournalPlayer::start(std::string& error) {
    const JournalStart& s = journal_.start;
    const std::string ours = game_.contentVersion ? game_.contentVersion() : std::string();
    // Checked before anything is touched, so a refused start leaves a replay already under way as
    // it was.
    if (s.contentVersion != ours) {
        error = "the journal was recorded by another build or with other scene files (journal " +
                s.contentVersion + ", this build " + ours + "); it cannot be replayed";
        return false;
    }
    // Withdraws the observers of an earlier run first; otherwise the player would be registered
    // twice and previousHttp_ would point at the player itself.
    stop();
    error_.clear();
    reachedHash_.clear();
    requests_.clear();
    cursor_ = 0;
    runLeft_ = 0;
    played_ = 0;
    // Offline before anything of the scene runs: nothing of a replay reaches the service.
    engine_.http().setOffline(true);
    if (game_.restore && !game_.restore(s, error)) {
        return false;
    }
    engine_.setClock(s.clock);
    // Seeded after restore, so that random numbers drawn while restoring cannot shift the scene's
    // own sequence.
    engine_.random().seed(s.seed);
    engine_.addObserver(*this);
    previousHttp_ = engine_.http().observer();
    engine_.http().setObserver(this);
    observing_ = true;
    engine_.setControlsLocked(true);
    playing_ = true;
    started_ = true;
    // The observers are in place by now because requests made while the scene loads count too:
    // reply entries number requests from the first one made.
    if (!engine_.scenes().loadNow(s.scene)) {
        stop();
        error = "the journal's scene '" + s.scene + "' cannot be loaded";
        return false;
    }
    // Without frames no frameEnded would come to finish the replay, so it finishes here, with no
    // state hash reached.
    if (frames_ == 0) {
        stop();
    }
    return true;
}

// The position in requests_ is the number that reply entries use, so nothing may be removed or
// reordered during a replay.
void JournalPlayer::posted(const std::shared_ptr<HttpRequest>& request) {
    if (playing_) {
        requests_.push_back(request);
    }
}

void JournalPlayer::feedControls(bool inFrame) {
    auto& entries = journal_.entries;
    // Stops at the first entry of another type or phase, which keeps the journal's order. playing_
    // is tested again each time because an applied event can end the replay.
    while (playing_ && cursor_ < entries.size() &&
           entries[cursor_].type == JournalEntry::Type::Control &&
           entries[cursor_].inFrame == inFrame) {
        const ControlEvent& event = entries[cursor_].control;
        ++cursor_;
        if (!apply(event)) {
            return;
        }
    }
}

void JournalPlayer::frameStarting(Engine& engine) {
    if (!playing_) {
        return;
    }
    auto& entries = journal_.entries;
    // Say the entries are a run of 3, a reply, an in-frame control, a later control and a run of
    // 2. Frames 1 and 2 only count runLeft_ down; frame 3 brings it to 0, queues the reply and
    // takes the first control at its control step. The later control is fed here, as frame 4
    // starts, before the run of 2 is opened.
    if (runLeft_ == 0) {
        // Events after the last frame came before this one.
        feedControls(false);
        feedControls(true);  // of a frame that had no render step of its own: none expected
        if (!playing_) {
            return;
        }
        if (cursor_ >= entries.size()) {
            stop();
            return;
        }
        if (entries[cursor_].type != JournalEntry::Type::Frames) {
            fail("a reply comes before any frame");
            return;
        }
        runLeft_ = entries[cursor_].count;
        engine.setFrameSeconds(entries[cursor_].seconds);
        ++cursor_;
    }
    --runLeft_;
    if (runLeft_ == 0) {
        // The last frame of the run: the replies that landed on it, in the order they did.
        while (cursor_ < entries.size() && entries[cursor_].type == JournalEntry::Type::Reply) {
            const JournalEntry& reply = entries[cursor_];
            ++cursor_;
            // Request numbers start at 0 but the message counts from 1: with 2 requests made,
            // number 2 is refused as request 3. The game has then made fewer requests than when it
            // was recorded.
            if (reply.request >= requests_.size()) {
                fail("a reply came for request " + std::to_string(reply.request + 1) +
                     ", but only " + std::to_string(requests_.size()) + " were made");
                return;
            }
            // Queued at the start of the frame, so that the reply lands in this frame's own poll.
            engine.http().deliverAtNextPoll(requests_[reply.request], reply.reply);
        }
    }
}

void JournalPlayer::controlStep(Engine&) {
    // Earlier frames of a run have no events, because the recorder closes a run at each one.
    if (playing_ && runLeft_ == 0) {
        feedControls(true);
    }
}

void JournalPlayer::frameEnded(Engine&) {
    if (!playing_) {
        return;
    }
    ++played_;
    if (played_ == frames_ && runLeft_ == 0) {
        // What came after the last frame: the controls of a journal taken while the scene ran.
        feedControls(false);
        // Hashed only after the trailing controls have been applied, and not at all if one of them
        // failed.
        if (playing_ && game_.stateHash) {
            reachedHash_ = game_.stateHash();
        }
        stop();
    }
}

bool JournalPlayer::apply(const ControlEvent& event) {
    // The journal's own events pass the lock that keeps live input out.
    engine_.setControlsLocked(false);
    const bool applied = applyUnlocked(event);
    // A failed event has already stopped the replay and released the controls; locking again would
    // shut live input out for good.
    if (playing_) {
        engine_.setControlsLocked(true);
    }
    return applied;
}

bool JournalPlayer::applyUnlocked(const ControlEvent& event) {
    // Script and Invoke come before the path lookup because their events do not name an object by
    // path: a script has only its text, and an invoke names a component.
    if (event.kind == ControlKind::Script) {
        std::string why;
        if (!game_.script || !game_.script(event.text, why)) {
            fail("the command '" + event.text + "' failed: " + why);
            return false;
        }
        return true;
    }
    if (event.kind == ControlKind::Invoke) {
        Component* component = engine_.findComponent(event.target);
        if (component == nullptr ||
            !engine_.registry().invoke(*component, event.operation, event.text)) {
            fail("no control handler " + event.target + "." + event.operation);
            return false;
        }
        return true;
    }
    Object* object = engine_.findPath(event.target);
    if (object == nullptr) {
        fail("no control '" + event.target + "'");
        return false;
    }
    // Each case needs its own component on the object found. If that is missing, the case breaks
    // out to the failure at the end, so an object that exists but is of another kind also ends the
    // replay.
    switch (event.kind) {
        case ControlKind::Click:
            if (auto* button = object->getComponent<Button>()) {
                button->click();
                return true;
            }
            break;
        case ControlKind::Text:
            if (auto* input = object->getComponent<TextInput>()) {
                input->setText(event.text);
                return true;
            }
            break;
        case ControlKind::StickDown:
        case ControlKind::StickDrag:
        case ControlKind::StickUp:
        case ControlKind::StickSet:
            if (auto* stick = object->getComponent<Joystick>()) {
                if (event.kind == ControlKind::StickDown) {
                    stick->pointerDown(event.point);
                } else if (event.kind == ControlKind::StickDrag) {
                    stick->drag(event.point);
                } else if (event.kind == ControlKind::StickUp) {
                    stick->pointerUp(event.point);
                } else {
                    stick->setInput(event.point);
                }
                return true;
            }
            break;
        case ControlKind::TriggerDown:
        case ControlKind::TriggerUp:
            if (auto* trigger = object->getComponent<PointerTrigger>()) {
                event.kind == ControlKind::TriggerDown ? trigger->pointerDown()
                                                       : trigger->pointerUp();
                return true;
            }
            break;
        case ControlKind::Invoke:
        case ControlKind::Script:
            break;
    }
    fail("'" + event.target + "' is not the control the journal names");
    return false;
}

}  // namespace tarn
