/*
 * Drives the game frame by frame and tracks what lives in it. Shared pointers in roots_,
 * templates_ and their child lists own the objects, while components_, pendingStart_ and the name
 * and tag indexes hold raw pointers into those trees. A component is listed when attached, gets
 * its created hook at once or, during a build, from callCreated, and is started by startDue once
 * it is active. Destruction has two stages: markDestroyed flags, unindexes and runs hooks
 * immediately, and processDestroys later drops the raw pointers and then the memory. Hooks may
 * therefore create or destroy things while the lists are being walked.
 */
#include "platform/scene/Engine.h"

#include <algorithm>
#include <unordered_map>

#include "platform/base/SystemLanguage.h"
#include "platform/scene/FieldIO.h"

namespace tarn {
namespace {

// Does nothing when the object is absent, so callers need not check membership first. The order of
// the remaining entries is kept, which insertOrdered's binary search depends on.
void removeFrom(std::vector<Object*>& list, const Object* object) {
    const auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) {
        list.erase(it);
    }
}

// Keeps the index in creation order, which instance ids follow.
void insertOrdered(std::vector<Object*>& list, Object* object) {
    // The binary search needs the list already sorted by id. With ids 3 and 9 present, an object
    // with id 5 lands between them, even if it was renamed into this list long after 9 was
    // created.
    const auto it = std::lower_bound(list.begin(), list.end(), object, [](Object* a, Object* b) {
        return a->instanceId() < b->instanceId();
    });
    list.insert(it, object);
}

// Visits a parent before its children, depth first. callCreated collects components through it, so
// this order is also the order of their created hooks.
template <class F>
void forEachInTree(Object& root, const F& f) {
    f(root);
    for (std::size_t i = 0; i < root.childCount(); ++i) {
        forEachInTree(*root.child(i), f);
    }
}

}  // namespace

// Members initialise in declaration order, so settings_ and log_ are ready when the HTTP client
// and the frame duration read them. The options are moved from, hence the reads from settings_
// rather than options.settings.
Engine::Engine(EngineOptions options)
    : settings_(std::move(options.settings)),
      headless_(options.headless),
      random_(options.randomSeed),
      resources_(std::move(options.assetsDir)),
      http_(std::make_unique<HttpClient>(
          HttpOptions{settings_.extraCaFile, &log_, settings_.exchangeSeconds})),
      preferencesFile_(std::move(options.preferencesFile)),
      secrets_(std::move(options.secrets)),
      frameSeconds_(settings_.headlessFrameSeconds),
      scheduler_(*this),
      scenes_(std::make_unique<Scenes>(*this)) {}

// Templates only get their flag set, without markDestroyed: their components never had a created
// hook, so no destroyed hook is owed, and they were never indexed.
Engine::~Engine() {
    // Routines first (their frames may hold references), then the tree, then the systems that
    // the components talked to.
    for (auto& root : roots_) {
        // This also cancels the routines owned by each component and runs the destroyed hooks
        // while all the systems still exist.
        markDestroyed(*root);
    }
    for (auto& t : templates_) {
        t->destroyed_ = true;
        t->touch();
    }
    // The raw pointer lists go before the trees that own the components, so no list outlives what
    // it points to.
    components_.clear();
    pendingStart_.clear();
    roots_.clear();
    templates_.clear();
    systems_.clear();
}

// Opened on first use and kept from then on; the reference stays valid for the engine's lifetime.
Preferences& Engine::preferences() {
    if (!preferences_) {
        const auto file = preferencesFile_.empty() ? Preferences::defaultFile() : preferencesFile_;
        preferences_ = std::make_unique<Preferences>(file, &log_);
    }
    return *preferences_;
}

// A store handed in through the options is used as is; otherwise one is made on the first call.
SecretStore& Engine::secrets() {
    if (!secrets_) {
        secrets_ = makeSecretServiceStore("tarn", &log_);
    }
    return *secrets_;
}

std::string Engine::systemLanguage() const {
    return settings_.language.empty() ? systemLanguageName() : settings_.language;
}

void Engine::addSystem(std::unique_ptr<System> system) {
    systems_.push_back(std::move(system));
}

// Counts HTTP transfers and scene loading only; waiting routines and pending destroys do not make
// the engine busy.
bool Engine::busy() const {
    return http_->inFlight() > 0 || scenes_->loading();
}

// ---- frame loop -------------------------------------------------------------------------

template <class F>
void Engine::forEachObserver(const F& f) {
    // Passes can nest, for example when an observer's controlStep leads to reportControl. The
    // depth makes sure that slots are compacted only when the outermost pass ends, so indexes held
    // by outer passes stay right.
    ++observerDepth_;
    // The size is read again each time round, so an observer added during the pass is still
    // reached by it. Emptied slots are skipped.
    for (std::size_t i = 0; i < observers_.size(); ++i) {
        if (FrameObserver* observer = observers_[i]) {
            f(*observer);
        }
    }
    if (--observerDepth_ == 0) {
        std::erase(observers_, nullptr);
    }
}

// The order of the steps is part of the contract with game code. Observers hear frameStarting
// before the clock moves and frameEnded after the scene switch, both with inFrame_ false, so
// inputOpen() can be true there.
void Engine::runFrame() {
    forEachObserver([this](FrameObserver& o) { o.frameStarting(*this); });
    inFrame_ = true;
    ++frameCount_;
    // With a frame of 0.05 s and a time scale of 2, game time advances by 0.1 s and unscaled time
    // by 0.05 s.
    const double step = frameSeconds_ * timeScale_;
    deltaTime_ = static_cast<float>(step);
    time_ += step;
    unscaledTime_ += frameSeconds_;
    // Polled ahead of the routines, so a reply that completes here can resume its waiting routine
    // in this same frame.
    http_->poll();
    startDue();
    runPhysicsSteps();
    runFrameHooks();
    scheduler_.resumeDue();
    // Opens inputOpen() in the middle of the frame. The flag is raised in headless runs too, since
    // controlStep is where observers may feed controls whether or not anything is drawn.
    inRenderStep_ = true;
    if (!headless_ && rendering_) {
        for (auto& system : systems_) {
            system->render();
        }
    }
    forEachObserver([this](FrameObserver& o) { o.controlStep(*this); });
    inRenderStep_ = false;
    scheduler_.resumeEndOfFrame();
    // Runs after the last hooks and routines of the frame, which may still hold pointers to
    // destroyed objects, and before the scene switch.
    processDestroys();
    scenes_->switchIfAllowed();
    inFrame_ = false;
    forEachObserver([this](FrameObserver& o) { o.frameEnded(*this); });
}

// The values are listed in the member order of EngineClock; a reordering there must be matched
// here.
EngineClock Engine::clock() const {
    return {frameCount_, time_, unscaledTime_, fixedTime_, frameSeconds_, timeScale_};
}

// Restoring fixedTime_ together with time_ keeps the unspent remainder between them, so the next
// physics steps fall on the same frames as in the recorded run. deltaTime_ is not restored because
// runFrame computes it anew.
void Engine::setClock(const EngineClock& clock) {
    frameCount_ = clock.frame;
    time_ = clock.time;
    unscaledTime_ = clock.unscaledTime;
    fixedTime_ = clock.fixedTime;
    frameSeconds_ = clock.frameSeconds;
    timeScale_ = clock.timeScale;
}

// Adding an observer twice has no effect. The engine stores only its address, so the observer must
// be removed before it dies.
void Engine::addObserver(FrameObserver& observer) {
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) {
        observers_.push_back(&observer);
    }
}

void Engine::removeObserver(FrameObserver& observer) {
    // An observer may leave while the hooks run: its slot empties and is compacted later.
    std::replace(observers_.begin(), observers_.end(), &observer,
                 static_cast<FrameObserver*>(nullptr));
    if (observerDepth_ == 0) {
        std::erase(observers_, nullptr);
    }
}

void Engine::reportControl(const ControlEvent& event) {
    forEachObserver([&](FrameObserver& o) { o.control(*this, event); });
}

void Engine::notifySceneActivating(const std::string& scene) {
    // Closes inputOpen() until notifySceneStarted, so control calls made while the scene is being
    // set up do not count as outside input.
    activating_ = true;
    forEachObserver([&](FrameObserver& o) { o.sceneActivating(*this, scene); });
    for (auto& system : systems_) {
        system->sceneActivating();
    }
}

void Engine::runFrames(int count) {
    for (int i = 0; i < count; ++i) {
        runFrame();
    }
}

// An entry whose component is disabled or inactive stays in the list and is tried again each
// frame, so a component starts in the first frame that finds it active.
void Engine::startDue() {
    if (pendingStart_.empty()) {
        return;
    }
    // Entries are cleared as they start and the list is compacted in place afterwards; a start
    // hook may add components, which wait for the next frame.
    const std::size_t count = pendingStart_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = pendingStart_[i];
        if (component == nullptr || component->dead_) {
            pendingStart_[i] = nullptr;
            continue;
        }
        if (component->enabled_ && component->object_->activeInHierarchy()) {
            // Flag and slot are settled before the hook runs: start() may add components, which
            // can reallocate the list, and it must not be called a second time.
            component->started_ = true;
            pendingStart_[i] = nullptr;
            component->start();
        }
    }
    std::erase(pendingStart_, nullptr);
}

void Engine::runPhysicsSteps() {
    constexpr double kStep = 0.02;
    constexpr double kSlack = 1e-9;
    // Catches up in whole steps and carries the rest over. With fixedTime_ at 0 and time_ at 0.05,
    // two steps run, to 0.04, and 0.01 s waits for later frames. The slack keeps rounding in the
    // repeated additions from delaying a step that is due.
    while (fixedTime_ + kStep <= time_ + kSlack) {
        fixedTime_ += kStep;
        // Components added by a hook are appended beyond this count and miss the current step.
        // Access by index survives the reallocation this can cause, and dead components stay
        // listed until processDestroys.
        const std::size_t count = components_.size();
        for (std::size_t i = 0; i < count; ++i) {
            Component* component = components_[i];
            if (component->hasPhysicsStepHook_ && component->started_ &&
                component->isActiveAndEnabled()) {
                component->physicsStep();
            }
        }
        // Systems step after every component hook, so they work with what the hooks have just
        // changed.
        for (auto& system : systems_) {
            system->physicsStep(kFixedStep);
        }
    }
}

// Uses the same fixed count as the physics step. Components that have not started are skipped, so
// frame() never comes before start().
void Engine::runFrameHooks() {
    const std::size_t count = components_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Component* component = components_[i];
        if (component->hasFrameHook_ && component->started_ && component->isActiveAndEnabled()) {
            component->frame();
        }
    }
    for (auto& system : systems_) {
        system->frame(deltaTime_);
    }
}

// ---- objects ----------------------------------------------------------------------------

std::shared_ptr<Object> Engine::makeObject(std::string name) {
    return std::make_shared<Object>(*this, nextId_++, std::move(name), Object::PassKey{});
}

// A child takes its scene generation and template flag from its parent, so anything created under
// a template is a template too and stays out of the indexes.
Object& Engine::createObject(std::string name, Object* parent) {
    auto object = makeObject(std::move(name));
    Object& created = *object;
    if (parent) {
        created.parent_ = parent;
        created.sceneGeneration_ = parent->sceneGeneration_;
        created.template_ = parent->template_;
        parent->children_.push_back(std::move(object));
    } else {
        created.sceneGeneration_ = scenes_->generation();
        roots_.push_back(std::move(object));
    }
    if (!created.template_) {
        // The old name is empty because a new object has no entry to remove; the call then only
        // inserts.
        indexName(created, {});
        indexTag(created, {});
    }
    return created;
}

void Engine::adoptRoot(std::shared_ptr<Object> object) {
    if (object->template_) {
        templates_.push_back(std::move(object));
    } else {
        roots_.push_back(std::move(object));
    }
}

// Hands ownership to the caller, or returns null when the object is not a root. The list is chosen
// by the template flag, so that flag must not change while the object is held as a root.
std::shared_ptr<Object> Engine::releaseRoot(Object& object) {
    auto& list = object.template_ ? templates_ : roots_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == &object) {
            auto held = std::move(*it);
            list.erase(it);
            return held;
        }
    }
    return nullptr;
}

// Expects name_ to hold the new name already, with the old one passed in. Removing before
// inserting avoids a duplicate when both are equal. Destroyed objects are refused, so a rename in
// a destroyed hook cannot bring one back into lookups.
void Engine::indexName(Object& object, const std::string& oldName) {
    if (object.template_ || object.destroyed_) {
        return;
    }
    if (auto it = byName_.find(oldName); it != byName_.end()) {
        removeFrom(it->second, &object);
    }
    insertOrdered(byName_[object.name_], &object);
}

void Engine::indexTag(Object& object, const std::string& oldTag) {
    if (object.template_ || object.destroyed_) {
        return;
    }
    auto it = byTag_.find(oldTag);
    if (it != byTag_.end()) {
        removeFrom(it->second, &object);
    }
    insertOrdered(byTag_[object.tag_], &object);
}

// Finds the entries by the current name and tag, so both must match what was last indexed.
void Engine::unindex(Object& object) {
    if (auto it = byName_.find(object.name_); it != byName_.end()) {
        removeFrom(it->second, &object);
    }
    if (auto it = byTag_.find(object.tag_); it != byTag_.end()) {
        removeFrom(it->second, &object);
    }
}

// Lists are in creation order, so the first active entry is the oldest one. A list emptied by
// removals stays in the map and simply yields null.
Object* Engine::firstActive(const ObjectIndex& index, std::string_view key) const {
    const auto it = index.find(key);
    if (it == index.end()) {
        return nullptr;
    }
    for (Object* object : it->second) {
        if (object->activeInHierarchy()) {
            return object;
        }
    }
    return nullptr;
}

Object* Engine::findWithTag(std::string_view tag) const {
    return firstActive(byTag_, tag);
}

// Destroyed objects have already left the index, so even includeInactive returns living ones only.
std::vector<Object*> Engine::findAllWithTag(std::string_view tag, bool includeInactive) const {
    std::vector<Object*> found;
    if (const auto it = byTag_.find(tag); it != byTag_.end()) {
        for (Object* object : it->second) {
            if (includeInactive || object->activeInHierarchy()) {
                found.push_back(object);
            }
        }
    }
    return found;
}

Object* Engine::find(std::string_view name) const {
    return firstActive(byName_, name);
}

// For "/Base/Gate/Lock" the root name is "Base" and findChild gets "Gate/Lock". Unlike find, this
// does not require the object to be active.
Object* Engine::findPath(std::string_view path) const {
    if (path.size() < 2 || (path[0] != '/' && path[0] != '@')) {
        return nullptr;
    }
    const auto& list = path[0] == '@' ? templates_ : roots_;
    std::string_view rest = path.substr(1);
    const auto slash = rest.find('/');
    const std::string_view rootName = rest.substr(0, slash);
    for (const auto& root : list) {
        // A destroyed root stays in the list until it is freed, so it has to be skipped here.
        if (root->destroyed_ || root->name_ != rootName) {
            continue;
        }
        if (slash == std::string_view::npos) {
            return root.get();
        }
        // Root names need not be unique: when this root lacks the child, the search goes on with
        // the next root of the same name.
        if (Object* found = root->findChild(rest.substr(slash + 1))) {
            return found;
        }
    }
    return nullptr;
}

Object* Engine::findTemplate(std::string_view name) const {
    std::string path;
    path.reserve(name.size() + 1);
    path += '@';
    path += name;
    return findPath(path);
}

// Only the root is marked, as destroySceneObjects looks at roots alone. Keeping a child therefore
// keeps its whole tree.
void Engine::keepAcrossLoads(Object& object) {
    Object* root = &object;
    while (root->parent_) {
        root = root->parent_;
    }
    root->kept_ = true;
}

// Compares the registered name exactly, whereas the typed overload also finds derived classes.
Component* Engine::findComponent(std::string_view className) const {
    for (Component* component : components_) {
        if (!component->dead_ && component->className_ == className) {
            return component;
        }
    }
    return nullptr;
}

void Engine::componentAttached(Component& component) {
    // Set for templates as well, because instantiate passes this name to the registry to make the
    // copy.
    component.className_ = registry_.nameOf(component);
    if (component.object_->template_) {
        return;  // templates are data: no hooks, no start
    }
    components_.push_back(&component);
    pendingStart_.push_back(&component);
    // During a build the fields are not filled yet, so the hook and the systems' notice are left
    // to callCreated.
    if (building_ == 0) {
        component.createdCalled_ = true;
        component.created();
        for (auto& system : systems_) {
            system->componentAdded(component);
        }
    }
}

// Collects first and calls afterwards, because created hooks may add objects to the tree being
// walked. Marking createdCalled_ while collecting keeps a nested call from running the same hook
// twice.
void Engine::callCreated(Object& root) {
    std::vector<Component*> fresh;
    forEachInTree(root, [&](Object& o) {
        for (const auto& c : o.components_) {
            if (!c->createdCalled_ && !o.template_) {
                c->createdCalled_ = true;
                fresh.push_back(c.get());
            }
        }
    });
    for (Component* c : fresh) {
        // An earlier hook may have destroyed this component; its memory remains until
        // processDestroys, so the flag can still be read.
        if (!c->dead_) {
            c->created();
        }
    }
    // Systems are told in a second pass, when every hook of the tree has run and its components
    // are set up.
    for (Component* c : fresh) {
        if (!c->dead_) {
            for (auto& system : systems_) {
                system->componentAdded(*c);
            }
        }
    }
}

Object& Engine::instantiate(const Object& original, Object* parent) {
    return instantiate(original, original.position(), original.rotation(), parent);
}

// Works in three passes: copy the tree with empty components, copy the fields with references
// remapped, then run the created hooks. Fields have to wait for the whole tree, since a reference
// may point to an object copied later.
Object& Engine::instantiate(const Object& original, Vec3 position, Quat rotation, Object* parent) {
    std::unordered_map<const Object*, Object*> map;
    std::vector<std::pair<Component*, Component*>> pairs;
    ++building_;

    // The copy of the tree, its components created but not yet filled.
    std::function<Object&(const Object&, Object*)> copy = [&](const Object& from,
                                                              Object* under) -> Object& {
        // The copy is not asked to be a template, so cloning a template without a parent gives a
        // live, indexed object.
        Object& to = createObjectAs(from.name_, under, false);
        to.active_ = from.active_;
        to.touch();
        to.rendererEnabled_ = from.rendererEnabled_;
        to.localPosition_ = from.localPosition_;
        to.localRotation_ = from.localRotation_;
        to.localScale_ = from.localScale_;
        to.setTag(from.tag_);
        map[&from] = &to;
        for (const auto& component : from.components_) {
            auto made = registry_.create(component->className_);
            if (!made) {
                // The rest of the clone goes ahead without this component, and no pair is recorded
                // for it.
                log_.error("cannot clone a component of unregistered class on '" + from.name_ +
                           "'");
                continue;
            }
            Component& added = to.attach(std::move(made));
            pairs.emplace_back(component.get(), &added);
        }
        for (const auto& child : from.children_) {
            if (!child->destroyed_) {
                copy(*child, &to);
            }
        }
        return to;
    };
    Object& clone = copy(original, parent);
    clone.setName(original.name_ + "(Clone)");

    const std::function<Object*(Object*)> remap = [&](Object* target) -> Object* {
        const auto it = map.find(target);
        // A reference inside the original leads to its counterpart in the clone; one to an outside
        // object, or null, is kept as it is.
        return it == map.end() ? target : it->second;
    };
    for (auto& [from, to] : pairs) {
        copyFields(*from, *to, remap);
    }
    // Placed after the tree is copied, replacing the root's copied local placement; children keep
    // their local offsets.
    clone.setPosition(position);
    clone.setRotation(rotation);
    --building_;
    callCreated(clone);
    return clone;
}

Object& Engine::createObjectAs(std::string name, Object* parent, bool asTemplate) {
    if (!asTemplate) {
        return createObject(std::move(name), parent);
    }
    auto object = makeObject(std::move(name));
    Object& created = *object;
    created.template_ = true;
    created.parent_ = parent;
    if (parent) {
        parent->children_.push_back(std::move(object));
    } else {
        templates_.push_back(std::move(object));
    }
    return created;
}

// A delay of zero or less destroys now. Weak pointers are queued, so an object freed earlier by
// another route is simply passed over when its turn comes.
void Engine::destroy(Object& object, double delaySeconds) {
    if (object.destroyed_) {
        return;
    }
    if (delaySeconds > 0) {
        delayedDestroys_.push_back({time_ + delaySeconds, object.weak_from_this()});
        return;
    }
    markDestroyed(object);
    toFree_.push_back(object.weak_from_this());
}

void Engine::markDestroyed(Object& object) {
    if (object.destroyed_) {
        return;
    }
    // The index entry goes first and the flag follows, after which indexName and indexTag refuse
    // the object.
    unindex(object);
    object.destroyed_ = true;
    object.touch();
    // Children are handled before the object's own components, so their destroyed hooks run first.
    for (const auto& child : object.children_) {
        markDestroyed(*child);
    }
    for (const auto& component : object.components_) {
        Component& c = *component;
        if (c.dead_) {
            continue;
        }
        // Set before the hooks run, so a nested destroy cannot reach this component's hook again.
        c.dead_ = true;
        scheduler_.cancelOwnedBy(c);
        // Components that never had a created hook get no destroyed hook, and systems hear only of
        // removals that match an earlier addition.
        if (c.createdCalled_) {
            c.destroyed();
            for (auto& system : systems_) {
                system->componentRemoved(c);
            }
        }
    }
}

void Engine::processDestroys() {
    if (!delayedDestroys_.empty()) {
        const double now = time_ + 1e-9;
        // Entries still waiting move to the front and due ones to the back. A delay of 2 s set at
        // time 10 falls due in the first frame whose time reaches 12, within the small tolerance.
        const auto due = std::partition(delayedDestroys_.begin(), delayedDestroys_.end(),
                                        [now](const DelayedDestroy& d) { return d.time > now; });
        if (due != delayedDestroys_.end()) {
            // Scratch lists are members, kept with their capacity: effects fall due every few
            // frames in a raid and must not cost an allocation each time.
            endingScratch_.assign(std::make_move_iterator(due),
                                  std::make_move_iterator(delayedDestroys_.end()));
            delayedDestroys_.erase(due, delayedDestroys_.end());
            // Due entries were moved out of delayedDestroys_ first, because a destroyed hook may
            // queue further delayed destroys. Each destroy here adds to toFree_, so the object is
            // freed in this same call.
            for (auto& d : endingScratch_) {
                if (auto object = d.object.lock()) {
                    destroy(*object);
                }
            }
            endingScratch_.clear();
        }
    }
    if (toFree_.empty()) {
        return;
    }
    // Keeps the detached objects alive until the component lists below are purged, as that purge
    // reads dead_ from the components themselves.
    std::vector<std::shared_ptr<Object>>& graveyard = graveyardScratch_;
    for (auto& weak : toFree_) {
        auto object = weak.lock();
        if (!object) {
            continue;
        }
        if (object->parent_) {
            auto& siblings = object->parent_->children_;
            const auto it = std::find(siblings.begin(), siblings.end(), object);
            if (it != siblings.end()) {
                siblings.erase(it);
            }
            object->parent_ = nullptr;
            object->touch();
        } else {
            releaseRoot(*object);
        }
        graveyard.push_back(std::move(object));
    }
    toFree_.clear();
    std::erase_if(components_, [](Component* c) { return c->dead_; });
    std::erase_if(pendingStart_, [](Component* c) { return c->dead_; });
    graveyard.clear();
}

// Frees at once instead of waiting for the end of a frame. Kept roots survive with their trees;
// templates are all dropped.
void Engine::destroySceneObjects() {
    for (auto& root : roots_) {
        if (!root->kept_) {
            markDestroyed(*root);
            toFree_.push_back(root);
        }
    }
    for (auto& t : templates_) {
        t->destroyed_ = true;
        t->touch();
        toFree_.push_back(t);
    }
    processDestroys();
}

void Engine::notifySceneStarted() {
    // Reopens the controls to outside input, which notifySceneActivating had closed.
    activating_ = false;
    for (auto& system : systems_) {
        system->sceneStarted();
    }
}

}  // namespace tarn
