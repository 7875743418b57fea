#pragma once
// The rules of the game service: one handler per endpoint, each validating its form, deciding
// from the server's own figures and applying every change in one transaction.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Config.h"
#include "Db.h"
#include "Passwords.h"
#include "Wire.h"

namespace tarn::server {

class Game {
  public:
    using Clock = std::function<std::int64_t()>;  // seconds since the epoch
    Game(const Config& config, Pool& pool, Passwords& passwords, Clock clock = {});

    static bool knownEndpoint(std::string_view endpoint);
    // The payload for one request; the endpoint must be known.
    std::string handle(std::string_view endpoint, const Form& form, const std::string& address);

    // The payload when memory alone answers the request (no database work, so it may run on an
    // event loop): the rank list for a player whose credentials are remembered. When the list
    // is due to be read again, `refreshRank` asks the caller to run refreshRankList() off the
    // loop; until then every player gets the last reading.
    std::optional<std::string> answerFromMemory(std::string_view endpoint, const Form& form,
                                                bool& refreshRank);
    void refreshRankList();

    // A login whose credentials are remembered (and not due to be checked again) is one reading
    // statement, which an event loop may run itself: loginStatement() with these parameters,
    // answered by loginReply(rows, now). Nothing when the login needs the full path.
    struct LoginRead {
        std::vector<Param> params;
        std::int64_t now;
    };
    std::optional<LoginRead> loginFromMemory(const Form& form);
    static const char* loginStatement();
    std::string loginReply(const Rows& rows, std::int64_t now) const;

    // Settles the open grants past their report window as paid leaves, then deletes the rows
    // that no rule reads any more (closed grants, old raids, videos and registrations), a batch
    // per transaction. Runs off the loops every `sweep-seconds`.
    struct Swept {
        int settled = 0;
        std::int64_t deleted = 0;
    };
    Swept sweep();

    // Creates `count` opponents with varied cities; returns how many were added.
    int seed(int count);
    bool hasPlayers();
    // Opens every database connection and prepares the statements most requests run.
    void warm();

    // One request as the rules see it (its form, the caller's address, the time); defined with
    // the helpers the endpoint families share.
    struct Context;

  private:
    std::optional<std::int64_t> authenticate(Context& ctx, const std::string& name,
                                             const std::string& password);
    bool keyOk(const std::string& key) const;
    // Whether a login attempt must wait after earlier failures of this name.
    bool delayed(std::int64_t failures, std::int64_t lastFailure, std::int64_t now) const;
    // Once attempts are delayed: counts the attempt as a failure before its password is
    // checked, unless another attempt did so first since the wait ended. Of any number of
    // attempts at once, one per wait is checked. False: this one must wait.
    bool claimGuess(const Context& ctx, const std::string& name, std::int64_t uid);
    // The caller's uid when the client key in `keyField` and the credentials in the two named
    // fields are right (and, when given, `uidField` holds that uid); otherwise the refusal "10"
    // is logged and nothing is returned.
    std::optional<std::int64_t> signIn(Context& ctx, std::string_view keyField,
                                       std::string_view nameField, std::string_view passwordField,
                                       std::string_view uidField = {});

    std::string login(Context& ctx);
    std::string registerPlayer(Context& ctx);
    std::string rankList(Context& ctx);
    std::string brotherList(Context& ctx);
    std::string enemyList(Context& ctx);
    std::string myBoss(Context& ctx);
    std::string everBosses(Context& ctx);
    std::string collectTribute(Context& ctx);
    std::string uploadLayout(Context& ctx);
    std::string grantRaid(Context& ctx);
    std::string reportLoss(Context& ctx);
    std::string reportWin(Context& ctx);
    // Both reports share one path; `win` picks the outcome applied to an open raid.
    std::string raidReport(Context& ctx, bool win);
    std::string leaveMessage(Context& ctx);
    std::string rewardVideo(Context& ctx);

    std::int64_t tributeOwed(std::int64_t gold, std::int64_t tributeFrom, std::int64_t now) const;
    int settleExpiredGrants(std::int64_t now);
    std::int64_t pruneDeadRows(std::int64_t now);

    // One reading of the rank list serves every player for at most `rankCacheMilliseconds`
    // from the moment it began. A fresh one is read in the last quarter of that time while the
    // players keep the current one; past it, nobody is served the old one.
    struct RankCache {
        std::mutex mutex;
        std::condition_variable read;  // a reading has ended
        std::string payload;
        std::chrono::steady_clock::time_point readAt;
        bool valid = false;
        bool reading = false;
    };
    bool rankFresh(std::chrono::steady_clock::time_point now) const;
    std::string rankPayload();
    std::string readRankList();

    const Config& config_;
    Pool& pool_;
    Passwords& passwords_;
    Clock clock_;
    RankCache rank_;
};

}  // namespace tarn::server
