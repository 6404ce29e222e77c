#include "cli/modes/varied_stress.h"

#include <quarn/quarn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "cli/console/progress.h"
#include "cli/exit_status.h"
#include "cli/modes/benchmark_session.h"
#include "cli/modes/cross_check.h"
#include "cli/modes/picture_check.h"
#include "cli/modes/stress_report.h"
#include "cli/reporters/reporter.h"
#include "cli/system/run_conditions.h"

namespace quarn::cli {

namespace {

// One render of the test: which run it belongs to and how it is made.
struct Render {
    enum class Kind { first, second, settle, arbiter };
    Kind kind = Kind::first;
    std::uint32_t run = 0;
    std::uint64_t variant = 0;
    std::vector<std::int32_t> plan;  // empty: the workers share the rows
    std::uint32_t form = QUARN_INSTRUCTION_SET_PROCESS;
};

// A finished render's picture and who rendered each row.
struct Picture {
    std::vector<unsigned char> pixels;
    std::vector<std::int32_t> owners;
};

// What is known of one run while its renders come in.
struct RunState {
    std::uint64_t variant = 0;
    float score = -1.0f;
    double wallSeconds = 0.0;
    Picture first;
    Picture second;
    std::vector<std::uint64_t> disputed;
    std::vector<Picture> settles;
    std::size_t settlesExpected = 0;
    // Two processors whose renders still tie: the slots that rendered the pinned picture,
    // whose correct rows are known, wrongly (set once it has been rendered).
    std::optional<std::vector<std::int32_t>> arbiterWrongSlots;
};

// The fastest form this processor runs other than the process's own: the second render's
// form on one processor, and the settling renders' on two.
std::pair<std::uint32_t, std::string> otherForm() {
    const std::string current = quarn_get_instruction_set();
    std::pair<std::uint32_t, std::string> chosen{QUARN_INSTRUCTION_SET_PROCESS, ""};
    for (std::uint32_t i = 0; i < quarn_get_instruction_set_count(); ++i) {
        const char* name = quarn_get_instruction_set_name(i);
        if (quarn_is_instruction_set_supported(i) == 1 && name != nullptr && current != name)
            chosen = {i, name};
    }
    return chosen;
}

std::uint64_t randomSeed() {
    std::random_device device;
    // 53 bits: every reader of the document, JavaScript's among them, keeps it exactly.
    return ((static_cast<std::uint64_t>(device()) << 32) ^ device()) &
           ((std::uint64_t{1} << 53) - 1);
}

// The next render begins once this share of the newest one's rows is done: a render with a
// plan ends with the slowest processor's rows, and the others would wait for it.
constexpr std::int32_t kBeginNextAt = 90;
// How long the loop waits for the newest render's progress before it looks whether the oldest
// has ended.
constexpr std::chrono::milliseconds kLook(5);

class VariedLoop : public StressLoopBase {
   public:
    template <typename... Arguments>
    explicit VariedLoop(Arguments&&... arguments)
        : StressLoopBase(std::forward<Arguments>(arguments)...),
          sessions_{pair_[0], pair_[1], &third_},
          seed_(options_.replaySeed ? *options_.replaySeed : randomSeed()),
          form_(otherForm()) {}

    int run(StressResults& results) override;

   private:
    std::size_t workers() const { return processors_.size(); }
    // The next render to begin, if any: a dispute's first, then a second render when the last
    // one begun was a first (or the time is up), else a new run while time is left.
    std::optional<Render> nextRender();
    // A render going on, and the position of its times in runTimes_.
    struct InFlight {
        std::unique_ptr<RunInFlight> run;
        Render render;
        std::uint32_t index = 0;
    };
    InFlight begin(Render render, bool here);
    // The next render begun, if there is one.
    std::optional<InFlight> beginNext(bool here) {
        std::optional<Render> render = nextRender();
        if (!render) return std::nullopt;
        return begin(std::move(*render), here);
    }
    // Takes a finished render in; returns true when it completed a run with a wrong row.
    bool finished(StressResults& results, const Render& render, BenchmarkSession& session,
                  const LaunchOutcome& outcome);
    void queueSecond(const Render& first, const RunState& state);
    void queueSettles(const Render& second, RunState& state);
    // The outcome of every disputed row of a run whose renders are all in.
    std::vector<VariedRunRecord::Dispute> vote(const RunState& state) const;
    bool complete(StressResults& results, std::uint32_t run, RunState& state);

    // Three objects in turn: a render may begin while the one two before it is still ending
    // (the library notices a run's end only at its next poll, up to half a second later).
    BenchmarkSession third_;
    BenchmarkSession* const sessions_[3];
    const std::uint64_t seed_;
    const std::pair<std::uint32_t, std::string> form_;
    std::uint32_t renders_ = 0;  // begun so far
    std::uint32_t runsBegun_ = 0;
    bool lastWasFirst_ = false;
    std::deque<Render> again_;  // begun once, but dropped to be made on its own
    std::deque<Render> settles_;
    std::deque<Render> seconds_;
    std::map<std::uint32_t, RunState> states_;
};

std::optional<Render> VariedLoop::nextRender() {
    if (interrupted_) return std::nullopt;
    const auto take = [](std::deque<Render>& queue) {
        Render render = std::move(queue.front());
        queue.pop_front();
        return render;
    };
    if (!again_.empty()) return take(again_);
    if (!settles_.empty()) return take(settles_);
    const bool timeLeft = elapsed() < duration_;
    if (!seconds_.empty() && (lastWasFirst_ || !timeLeft)) return take(seconds_);
    if (timeLeft) {
        Render first;
        first.run = ++runsBegun_;
        first.variant = variantOf(seed_, first.run);
        return first;
    }
    if (!seconds_.empty()) return take(seconds_);
    return std::nullopt;
}

VariedLoop::InFlight VariedLoop::begin(Render render, bool here) {
    const std::uint32_t index = renders_++;
    BenchmarkSession& session = *sessions_[index % std::size(sessions_)];
    session.setSceneVariant(render.variant);
    session.setRowPlan(render.plan);
    session.setInstructionSet(render.form);
    lastWasFirst_ = render.kind == Render::Kind::first;
    runTimes_.resize(index + 1);
    runTimes_[index].first = Clock::now();
    static constexpr const char* kWhat[] = {"first render", "second render", "settling render",
                                            "pinned picture to settle a tie"};
    progress_.begin("stress run " + std::to_string(render.run) + ", " +
                    kWhat[static_cast<int>(render.kind)] + " (test " +
                    stressProgressText(elapsed(), duration_) + ")");
    InFlight flight;
    flight.index = index;
    flight.render = std::move(render);
    flight.run = std::make_unique<RunInFlight>(session, processors_, progress_, interrupted_,
                                               here || !overlap_);
    return flight;
}

void VariedLoop::queueSecond(const Render& first, const RunState& state) {
    Render second;
    second.kind = Render::Kind::second;
    second.run = first.run;
    second.variant = first.variant;
    if (workers() == 1) {
        second.form = form_.first;  // the same processor, another form: the weaker check
    } else {
        second.plan = secondRenderPlan(state.first.owners, workers());
    }
    seconds_.push_back(std::move(second));
}

void VariedLoop::queueSettles(const Render& second, RunState& state) {
    Render settle;
    settle.kind = Render::Kind::settle;
    settle.run = second.run;
    settle.variant = second.variant;
    const std::size_t rows = state.first.owners.size();
    std::vector<std::int32_t> firstSlots, secondSlots;
    for (const std::uint64_t row : state.disputed) {
        firstSlots.push_back(state.first.owners[row]);
        secondSlots.push_back(state.second.owners[row]);
    }
    if (workers() >= 3) {
        std::vector<std::int32_t> thirdSlots;
        for (std::size_t i = 0; i < firstSlots.size(); ++i)
            thirdSlots.push_back(thirdSlot(firstSlots[i], secondSlots[i], workers()));
        settle.plan = disputePlan(state.disputed, thirdSlots, rows);
        settles_.push_back(settle);
        state.settlesExpected = 1;
        return;
    }
    // Two processors: each renders its rows again in another form.
    settle.form = form_.first;
    for (const std::vector<std::int32_t>* slots : {&firstSlots, &secondSlots}) {
        settle.plan = disputePlan(state.disputed, *slots, rows);
        settles_.push_back(settle);
    }
    state.settlesExpected = 2;
}

std::vector<VariedRunRecord::Dispute> VariedLoop::vote(const RunState& state) const {
    std::vector<VariedRunRecord::Dispute> disputes;
    const std::size_t rowBytes =
        state.first.owners.empty() ? 0 : state.first.pixels.size() / state.first.owners.size();
    for (const std::uint64_t row : state.disputed) {
        VariedRunRecord::Dispute dispute;
        dispute.row = row;
        if (workers() == 1) {
            // Both renders were this processor's: whichever is wrong, it computed wrongly.
            dispute.majority = true;
            dispute.slots = {0};
            disputes.push_back(std::move(dispute));
            continue;
        }
        std::vector<RowVote> votes;
        for (const Picture* picture : {&state.first, &state.second}) {
            votes.push_back({picture->owners[row], picture->pixels.data() + row * rowBytes});
        }
        for (const Picture& settle : state.settles) {
            if (settle.owners[row] >= 0)
                votes.push_back({settle.owners[row], settle.pixels.data() + row * rowBytes});
        }
        const RowVerdict verdict = voteOnRow(votes, rowBytes);
        dispute.majority = verdict.majority;
        dispute.slots = verdict.majority ? verdict.outvoted : verdict.disputing;
        // A tie between two processors that the pinned picture settles: the one processor of
        // the two that rendered it wrongly is the one that computes wrongly.
        if (!dispute.majority && state.arbiterWrongSlots && state.arbiterWrongSlots->size() == 1 &&
            std::count(dispute.slots.begin(), dispute.slots.end(),
                       state.arbiterWrongSlots->front()) > 0) {
            dispute.majority = true;
            dispute.slots = *state.arbiterWrongSlots;
        }
        disputes.push_back(std::move(dispute));
    }
    return disputes;
}

bool VariedLoop::complete(StressResults& results, std::uint32_t run, RunState& state) {
    VariedRunRecord record;
    record.number = run;
    record.variant = state.variant;
    record.score = state.score;
    record.wallSeconds = state.wallSeconds;
    record.firstOwners = state.first.owners;
    record.secondOwners = state.second.owners;
    record.renders = {state.first.owners, state.second.owners};
    for (const Picture& settle : state.settles) record.renders.push_back(settle.owners);
    record.disputes = vote(state);
    states_.erase(run);
    const StressRun& added = addVariedRun(results, record);
    // When it was checked, from the start of the test.
    results.runs.back().endSeconds = elapsed();
    for (const WrongRow& wrong : added.wrongRows)
        std::fprintf(stderr, "quarn: %s\n", wrongRowText(wrong).c_str());
    for (const NoMajority& none : results.crossCheck->noMajority) {
        if (none.run == run) std::fprintf(stderr, "quarn: %s\n", noMajorityText(none).c_str());
    }
    reporter_.stressRun({added, record.firstOwners.size(), elapsed(), duration_});
    return !added.wrongRows.empty() || !record.disputes.empty();
}

bool VariedLoop::finished(StressResults& results, const Render& render, BenchmarkSession& session,
                          const LaunchOutcome& outcome) {
    RunState& state = states_[render.run];
    const std::size_t bytes = static_cast<std::size_t>(session.width() * session.height() * 3);
    Picture picture{std::vector<unsigned char>(session.pixels(), session.pixels() + bytes),
                    session.rowOwners()};
    if (render.kind != Render::Kind::arbiter) state.wallSeconds += outcome.wallSeconds;
    switch (render.kind) {
        case Render::Kind::first:
            state.variant = render.variant;
            state.score = outcome.score;
            state.first = std::move(picture);
            queueSecond(render, state);
            return false;
        case Render::Kind::second:
            state.second = std::move(picture);
            state.disputed = differingRows(
                state.first.pixels.data(), state.first.owners, state.second.pixels.data(),
                state.second.owners,
                state.first.owners.empty() ? 0
                                           : state.first.pixels.size() / state.first.owners.size());
            if (state.disputed.empty() || workers() == 1)
                return complete(results, render.run, state);
            queueSettles(render, state);
            return false;
        case Render::Kind::settle: {
            state.settles.push_back(std::move(picture));
            if (state.settles.size() < state.settlesExpected) return false;
            const std::vector<VariedRunRecord::Dispute> disputes = vote(state);
            const bool tie = std::any_of(disputes.begin(), disputes.end(),
                                         [](const auto& d) { return !d.majority; });
            if (tie && workers() == 2) {
                // Each processor reproduced its own render in the other form too: the pinned
                // picture, whose correct rows are known, is rendered on both to settle it.
                Render arbiter;
                arbiter.kind = Render::Kind::arbiter;
                arbiter.run = render.run;
                settles_.push_back(arbiter);
                return false;
            }
            return complete(results, render.run, state);
        }
        case Render::Kind::arbiter: {
            const PictureCheck check =
                checkPicture(picture.pixels.data(), session.width(), session.height());
            std::vector<std::int32_t> slots;
            for (const std::uint64_t row : check.mismatchedRows) {
                const std::int32_t slot = row < picture.owners.size() ? picture.owners[row] : -1;
                if (slot >= 0 && std::count(slots.begin(), slots.end(), slot) == 0)
                    slots.push_back(slot);
            }
            for (const std::int32_t slot : slots) {
                std::fprintf(stderr,
                             "quarn: run %u: the pinned picture, rendered to settle a tie, came "
                             "out wrong on processor %llu\n",
                             render.run, static_cast<unsigned long long>(processors_[slot]));
            }
            state.arbiterWrongSlots = std::move(slots);
            return complete(results, render.run, state);
        }
    }
    return false;
}

int VariedLoop::run(StressResults& results) {
    CrossCheck check;
    check.seed = seed_;
    check.sameProcessor = workers() == 1;
    check.otherForm = workers() <= 2 ? form_.second : "";
    check.rowsCrossChecked.assign(workers(), 0);
    results.crossCheck = check;
    if (check.sameProcessor) {
        std::fprintf(stderr,
                     "quarn: one processor: each row is checked against a render in another form "
                     "(%s) on the same processor, a weaker check than one by a second "
                     "processor\n",
                     form_.second.c_str());
    }
    for (BenchmarkSession* s : sessions_) setStressLoad(*s, true);
    begun_ = Clock::now();
    int failure = kExitSuccess;
    // The renders begun and not yet taken in, oldest first; each on its own object.
    std::deque<InFlight> flights;
    // The first render goes on this thread: a test under a limit on threads then needs no
    // more of them than a benchmark run does.
    if (!interrupted_ && duration_ > 0.0) {
        if (std::optional<InFlight> first = beginNext(true)) flights.push_back(std::move(*first));
    }
    bool ended = false;
    while (!flights.empty() && !ended) {
        // Take in, in order, the renders that have ended.
        while (!flights.empty() && flights.front().run->done()) {
            InFlight current = std::move(flights.front());
            flights.pop_front();
            LaunchOutcome outcome = current.run->outcome();
            if (current.run->overlapped() && outcome.end == LaunchOutcome::End::failed &&
                !outcome.slotsNotStarted.empty() && !interrupted_) {
                // As in the pinned test: the system would not start the workers of renders
                // that overlap, so this one is made again on its own, and every one after it.
                if (overlap_) {
                    std::fputs(
                        "quarn: the system would not start the workers of two overlapping "
                        "runs; the runs go on one after the other\n",
                        stderr);
                }
                overlap_ = false;
                again_.push_back(std::move(current.render));
                continue;
            }
            BenchmarkSession& runSession = current.run->session();
            runTimes_[current.index].second = runSession.allRowsTime();
            if (flights.empty()) progress_.end();
            if (outcome.end == LaunchOutcome::End::stopped) {
                ended = true;
                break;
            }
            addPlacements(results, outcome.report.workers);
            addConditionsSample(results, readRunConditions(processors_, start_.systemIds, 0));
            if (outcome.end != LaunchOutcome::End::completed) {
                failure = kExitFailure;
                recordRunFailure(results, outcome, processors_);
                // The rows of a worker that did not start stay unrendered: unchecked.
                if (current.render.kind != Render::Kind::first)
                    finished(results, current.render, runSession, outcome);
                ended = true;
                break;
            }
            if (finished(results, current.render, runSession, outcome) && options_.stopOnError) {
                results.stoppedOnError = true;
                ended = true;
                break;
            }
        }
        if (ended || interrupted_) break;
        if (flights.empty()) {
            // Nothing in flight (the start, or no overlap): the next render, if any, begins here.
            if (std::optional<InFlight> next = beginNext(!overlap_))
                flights.push_back(std::move(*next));
            continue;
        }
        // The next render begins once the newest has rendered most of its rows, while an
        // object is free and there is a render to begin.
        InFlight& newest = flights.back();
        if (overlap_ && flights.size() < std::size(sessions_) &&
            newest.run->session().waitForProgress(kBeginNextAt, kLook)) {
            if (std::optional<InFlight> next = beginNext(false)) {
                flights.push_back(std::move(*next));
                continue;
            }
        }
        // Waits for the oldest to end (which may queue a render) a moment at a time.
        if (!flights.front().run->done()) std::this_thread::sleep_for(kLook);
    }
    // A render begun after a failure or a wrong row that ends the test is dropped.
    flights.clear();
    progress_.end();
    for (BenchmarkSession* s : sessions_) {
        setStressLoad(*s, false);
        s->setSceneVariant(0);
        s->setRowPlan({});
        s->setInstructionSet(QUARN_INSTRUCTION_SET_PROCESS);
    }
    return failure;
}

}  // namespace

std::unique_ptr<StressRuns> makeVariedRuns(const Options& options, const RunStart& start,
                                           const std::vector<std::uint64_t>& processors,
                                           BenchmarkSession& session, BenchmarkSession& spare,
                                           ProgressDisplay& progress, Reporter& reporter,
                                           const std::atomic<bool>& interrupted) {
    return std::make_unique<VariedLoop>(options, start, processors, session, spare, progress,
                                        reporter, interrupted);
}

}  // namespace quarn::cli
