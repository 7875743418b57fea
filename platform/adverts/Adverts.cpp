/*
 * Simulates a video-advert provider on frame time and brings its notifications to the main thread.
 * A loader's request becomes a queued Load; advance() answers it when due, directly or from a
 * worker thread, by posting notes to the hand-over queue, and a later advance() runs them. A
 * loaded video that is shown becomes the single playing_ video, which advance() completes and then
 * closes by the same clock. raise() causes the same events by hand. Notes are tied to the loader's
 * token and dropped once it has gone.
 */
#include "platform/adverts/Adverts.h"

#include <algorithm>
#include <charconv>

#include "platform/scene/Engine.h"

namespace tarn {

// ---- hand-over ----------------------------------------------------------------------------

void AdHandOver::post(std::function<void()> notification) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(notification));
}

std::size_t AdHandOver::deliver() {
    // Off the main thread the queue is left untouched, so nothing is lost.
    if (!onMainThread()) {
        return 0;
    }
    std::vector<std::function<void()>> batch;
    {
        const std::lock_guard lock(mutex_);
        // The batch is taken under the lock but run without it. A notification may post again,
        // which would deadlock if the mutex were still held; its post lands in the emptied queue_
        // for the next call.
        batch.swap(queue_);
    }
    for (auto& notification : batch) {
        notification();
    }
    // Counts every entry run, including those from AdNetwork::post that found their loader gone
    // and told no one.
    return batch.size();
}

std::size_t AdHandOver::pending() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

// ---- videos and loaders -------------------------------------------------------------------

bool AdVideo::show() {
    // The locked pointer keeps the network alive for the duration of the call. A network that has
    // gone also gives false.
    const auto network = network_.lock();
    if (!network || loader_.expired()) {
        return false;
    }
    return network->startShow(*this);
}

bool AdVideo::playing() const {
    const auto network = network_.lock();
    return network && network->playing_.get() == this;
}

void AdLoader::loadRewardedVideo(const AdSlot& slot,
                                 std::shared_ptr<RewardedVideoLoadListener> listener) {
    // With the network gone or no listener, the request is dropped without a callback. answer()
    // relies on this check, as it calls the listener untested. The Load holds the token weakly, so
    // a pending request does not keep its loader alive; the last two values are filled in by
    // requestLoad.
    if (const auto network = network_.lock(); network && listener) {
        network->requestLoad(
            {AdVideo::Kind::Rewarded, slot, std::move(listener), nullptr, token_, 0, false});
    }
}

void AdLoader::loadFullScreenVideo(const AdSlot& slot,
                                   std::shared_ptr<FullScreenVideoLoadListener> listener) {
    if (const auto network = network_.lock(); network && listener) {
        network->requestLoad(
            {AdVideo::Kind::FullScreen, slot, nullptr, std::move(listener), token_, 0, false});
    }
}

// ---- the local network --------------------------------------------------------------------

std::shared_ptr<AdNetwork> AdNetwork::create(LocalAdConfig config) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required
    // because loaders and videos get weak_from_this().
    return std::shared_ptr<AdNetwork>(new AdNetwork(std::move(config)));
}

AdNetwork::~AdNetwork() {
    // Workers use this object, and destroying a std::thread that is still joinable ends the
    // program.
    joinWorkers();
}

std::shared_ptr<AdLoader> AdNetwork::createLoader() {
    return std::shared_ptr<AdLoader>(new AdLoader(weak_from_this()));
}

void AdNetwork::joinWorkers() {
    for (std::thread& worker : workers_) {
        worker.join();
    }
    // Joined threads must be dropped, because joining one again would throw.
    workers_.clear();
}

void AdNetwork::post(std::weak_ptr<void> owner, std::function<void()> notification) {
    handOver_.post([owner = std::move(owner), notification = std::move(notification)] {
        // Tested at delivery, not at posting, so a loader destroyed in between still silences its
        // notes.
        if (!owner.expired()) {
            notification();
        }
    });
}

void AdNetwork::requestLoad(Load load) {
    // Refused requests count too.
    loadsRequested_ += 1;
    const bool rewarded = load.kind == AdVideo::Kind::Rewarded;
    const auto& known = rewarded ? config_.rewardedSlots : config_.fullScreenSlots;
    // An empty list of known slots accepts any id except an empty one. With known slots {"a"}, a
    // request for "b" is refused.
    if (load.slot.codeId.empty() ||
        (!known.empty() &&
         std::find(known.begin(), known.end(), load.slot.codeId) == known.end())) {
        // An id the account does not have: refused at once, as a provider would.
        load.due = now_;
        load.silent = false;
        // Even a refusal goes through the queue, so the listener is not called from inside its own
        // load call.
        answer(load, false, 40006, "unknown advert slot '" + load.slot.codeId + "'");
        return;
    }
    load.due = now_ + config_.answerSeconds;
    // Whether a load stays unanswered is fixed here, while advance() chooses between fill and
    // failure when it falls due. A request at 2.0 with 0.5 answer seconds is due at 2.5.
    load.silent = (rewarded ? config_.rewardedFill : config_.fullScreenFill) == AdFill::NoAnswer;
    loads_.push_back(std::move(load));
}

void AdNetwork::answer(const Load& load, bool fill, int code, const std::string& message) {
    // Notes are collected first so that both delivery routes send the same ones in the same order.
    // Each holds the listener by shared pointer, keeping it alive until the note has run or been
    // dropped.
    std::vector<std::function<void()>> notes;
    const auto self = weak_from_this();
    if (load.kind == AdVideo::Kind::Rewarded) {
        auto listener = load.rewarded;
        if (!fill) {
            notes.push_back([listener, code, message] { listener->onError(code, message); });
        } else {
            // After this call the loaded note holds the only strong reference to the video, so a
            // listener that wants to show it later must keep the pointer.
            auto video = std::make_shared<RewardedVideo>(load.slot, self, load.loader);
            if (config_.templateForm) {
                notes.push_back([listener, video] { listener->onTemplateLoaded(video); });
            } else {
                notes.push_back([listener, video] { listener->onLoaded(video); });
            }
            if (config_.cachedNotice) {
                notes.push_back([listener] { listener->onCached(); });
            }
        }
    } else {
        auto listener = load.fullScreen;
        if (!fill) {
            notes.push_back([listener, code, message] { listener->onError(code, message); });
        } else {
            auto video = std::make_shared<FullScreenVideo>(load.slot, self, load.loader);
            notes.push_back([listener, video] { listener->onLoaded(video); });
            if (config_.cachedNotice) {
                notes.push_back([listener] { listener->onCached(); });
            }
        }
    }
    if (config_.answerOnWorkerThread) {
        // The provider's own thread raises the answer; the hand-over brings it to the main one.
        workers_.emplace_back([this, owner = load.loader, notes = std::move(notes)] {
            for (const auto& note : notes) {
                post(owner, note);
            }
        });
    } else {
        for (const auto& note : notes) {
            post(load.loader, note);
        }
    }
}

bool AdNetwork::startShow(AdVideo& video) {
    if (playing_) {
        return false;
    }
    // Needs a video owned by a shared_ptr, as those made in answer() are.
    playing_ = video.shared_from_this();  // kept alive while it plays
    playStarted_ = now_;
    // closed() leaves this flag as it was, so each show has to reset it.
    playCompleted_ = false;
    videosShown_ += 1;
    shown(video);
    return true;
}

void AdNetwork::shown(AdVideo& video) {
    if (video.kind() == AdVideo::Kind::Rewarded) {
        // The cast follows kind(), which each subclass fixes in its constructor. The listener is
        // read at the moment of the event, so one attached after show() misses onShown.
        auto listener = static_cast<RewardedVideo&>(video).listener();
        if (listener) {
            post(video.loader_, [listener] { listener->onShown(); });
        }
    } else {
        auto listener = static_cast<FullScreenVideo&>(video).listener();
        if (listener) {
            post(video.loader_, [listener] { listener->onShown(); });
        }
    }
}

void AdNetwork::completed(AdVideo& video) {
    // Set even without a listener; otherwise advance() would complete the video again each frame.
    playCompleted_ = true;
    if (video.kind() == AdVideo::Kind::Rewarded) {
        auto listener = static_cast<RewardedVideo&>(video).listener();
        if (listener) {
            // Copied so the reward note does not need the video to live until delivery. The
            // complete notice is posted first and therefore arrives first.
            const AdSlot slot = video.slot();
            post(video.loader_, [listener] { listener->onVideoComplete(); });
            post(video.loader_, [listener, slot] {
                listener->onRewardVerified(true, slot.rewardAmount, slot.rewardName);
            });
        }
    } else {
        auto listener = static_cast<FullScreenVideo&>(video).listener();
        if (listener) {
            post(video.loader_, [listener] { listener->onVideoComplete(); });
        }
    }
}

void AdNetwork::closed(AdVideo& video) {
    if (video.kind() == AdVideo::Kind::Rewarded) {
        auto listener = static_cast<RewardedVideo&>(video).listener();
        if (listener) {
            post(video.loader_, [listener] { listener->onClosed(); });
        }
    } else {
        auto listener = static_cast<FullScreenVideo&>(video).listener();
        if (listener) {
            post(video.loader_, [listener] { listener->onClosed(); });
        }
    }
    // Comes last because it may release the final reference to video. Callers hold their own
    // shared pointer across this call.
    playing_.reset();
}

void AdNetwork::advance(float seconds) {
    // Joining first ensures that answers raised by workers in the last frame are all queued before
    // delivery, so their arrival does not depend on thread timing.
    joinWorkers();
    handOver_.deliver();
    // A negative step counts as zero, so the clock does not run backwards.
    now_ += std::max(0.0f, seconds);
    // Loads whose answer is due, oldest first; silent ones wait for ever.
    std::vector<Load> due;
    std::erase_if(loads_, [&](Load& load) {
        if (load.silent || load.due > now_) {
            return false;
        }
        due.push_back(std::move(load));
        return true;
    });
    for (const Load& load : due) {
        const bool rewarded = load.kind == AdVideo::Kind::Rewarded;
        const bool fill =
            (rewarded ? config_.rewardedFill : config_.fullScreenFill) == AdFill::Fill;
        answer(load, fill, config_.failCode, config_.failMessage);
    }
    if (playing_) {
        // This copy keeps the video alive while closed() clears playing_.
        const std::shared_ptr<AdVideo> video = playing_;
        const float played = now_ - playStarted_;
        // With 15 video seconds and 1 close second, completion comes at 15 and closing at 16. One
        // step of 20 seconds does both, in that order, as the second test sees the flag just set.
        if (!playCompleted_ && played >= config_.videoSeconds) {
            completed(*video);
        }
        if (playCompleted_ && config_.closeSeconds >= 0 &&
            played >= config_.videoSeconds + config_.closeSeconds) {
            closed(*video);
        }
    }
}

AdPlayback AdNetwork::playback() const {
    AdPlayback state;
    if (!playing_) {
        return state;
    }
    const float played = now_ - playStarted_;
    state.playing = true;
    state.rewarded = playing_->kind() == AdVideo::Kind::Rewarded;
    state.slotId = playing_->slot().codeId;
    state.rewardName = playing_->slot().rewardName;
    state.completed = playCompleted_;
    // At 4 seconds into a 15 second video 11 are left. The clamp covers a frame where the time is
    // up but completion has not yet been recorded.
    state.secondsLeft = playCompleted_ ? 0.0f : std::max(0.0f, config_.videoSeconds - played);
    state.canSkip = !state.rewarded && !playCompleted_ && played >= config_.skipAfterSeconds;
    state.canClose = state.rewarded || playCompleted_;
    return state;
}

std::string AdNetwork::raise(const std::string& event, const std::vector<std::string>& args) {
    if (event == "loaded" || event == "failed") {
        if (loads_.empty()) {
            return "no advert load is waiting for an answer";
        }
        // Takes the oldest load whether or not it is due, so one marked silent can still be
        // answered this way.
        const Load load = loads_.front();
        loads_.erase(loads_.begin());
        int code = config_.failCode;
        std::string message = config_.failMessage;
        if (!args.empty()) {
            const auto [end, ec] =
                std::from_chars(args[0].data(), args[0].data() + args[0].size(), code);
            // from_chars stops at the first character it cannot use, so "12x" parses as 12 without
            // an error code; comparing the end pointer is what refuses it.
            if (ec != std::errc() || end != args[0].data() + args[0].size()) {
                return "failed: CODE must be an integer";
            }
        }
        if (args.size() > 1) {
            // The remaining words are joined with single spaces: arguments 7, no, advert give code
            // 7 and message "no advert".
            message.clear();
            for (std::size_t i = 1; i < args.size(); ++i) {
                message += (i > 1 ? " " : "") + args[i];
            }
        }
        answer(load, event == "loaded", code, message);
        return "";
    }
    static const char* const kPlaybackEvents[] = {"close", "complete", "click", "error", "skip"};
    // Checked before the playing video, so a misspelt event is reported as unknown even when
    // nothing plays.
    if (std::find(std::begin(kPlaybackEvents), std::end(kPlaybackEvents), event) ==
        std::end(kPlaybackEvents)) {
        return "unknown advert event '" + event +
               "' (close, complete, skip, error, click, loaded, failed)";
    }
    if (!playing_) {
        return "no advert video is playing";
    }
    // closed() and the error branch clear playing_, so this reference keeps the video valid to the
    // end of the call.
    const std::shared_ptr<AdVideo> held = playing_;
    AdVideo& video = *held;
    const bool rewarded = video.kind() == AdVideo::Kind::Rewarded;
    if (event == "close") {
        // Closing before completion posts no complete or reward notice.
        closed(video);
    } else if (event == "complete") {
        if (!playCompleted_) {
            completed(video);
        }
        // Moves the start back so the full length counts as played. At clock 4 with a 15 second
        // video the start becomes -11, and the automatic close follows after closeSeconds rather
        // than after the rest of the video.
        playStarted_ = now_ - config_.videoSeconds;
    } else if (event == "click") {
        if (rewarded) {
            if (auto l = static_cast<RewardedVideo&>(video).listener()) {
                post(video.loader_, [l] { l->onBarClicked(); });
            }
        } else if (auto l = static_cast<FullScreenVideo&>(video).listener()) {
            post(video.loader_, [l] { l->onBarClicked(); });
        }
    } else if (event == "error") {
        if (rewarded) {
            if (auto l = static_cast<RewardedVideo&>(video).listener()) {
                post(video.loader_, [l] { l->onVideoError(); });
            }
        } else if (auto l = static_cast<FullScreenVideo&>(video).listener()) {
            post(video.loader_, [l] { l->onVideoError(); });
        }
        playing_.reset();  // playback ends without a close
    } else if (event == "skip") {
        if (rewarded) {
            return "a rewarded video cannot be skipped";
        }
        if (auto l = static_cast<FullScreenVideo&>(video).listener()) {
            post(video.loader_, [l] { l->onSkipped(); });
        }
        // onSkipped is posted before onClosed, and onVideoComplete is not sent.
        closed(video);
    } else {
        return "unknown advert event '" + event +
               "' (close, complete, skip, error, click, loaded, failed)";
    }
    return "";
}

// ---- the engine's service -----------------------------------------------------------------

Adverts::Adverts(Engine& engine) : engine_(engine) {
    LocalAdConfig config;
    const Settings& settings = engine.settings();
    // An unset id is not added, because an empty string in the list would make requestLoad refuse
    // other ids; an empty list accepts any that is not empty.
    if (!settings.rewardedSlotId.empty()) {
        config.rewardedSlots.push_back(settings.rewardedSlotId);
    }
    if (!settings.fullScreenSlotId.empty()) {
        config.fullScreenSlots.push_back(settings.fullScreenSlotId);
    }
    network_ = AdNetwork::create(std::move(config));
}

void installAdverts(Engine& engine) {
    Adverts::of(engine);
}

Adverts& Adverts::of(Engine& engine) {
    if (auto* adverts = engine.system<Adverts>()) {
        return *adverts;
    }
    auto made = std::make_unique<Adverts>(engine);
    // Taken before the move. Only ownership passes to the engine, so the object stays where it is
    // and the reference remains valid.
    Adverts& ref = *made;
    engine.addSystem(std::move(made));
    return ref;
}

void Adverts::frame(float deltaTime) {
    (void)deltaTime;  // game time stops while a video plays; the video itself does not
    network_->advance(engine_.unscaledDeltaTime());
}

}  // namespace tarn
