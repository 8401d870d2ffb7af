// The process-wide registry of callbacks to run when the interface language changes, shared by
// every instance of the vocal plug-in in the host process.
#pragma once

#include <functional>

/** Registers `callback` and returns its id (ids count up from 0 and are never reused). */
int addLanguageListener (std::function<void()> callback);

/** Unregisters the callback with that id; unknown ids are ignored. */
void removeLanguageListener (int id);

/** Calls every registered callback once, in ascending id order, outside the registry's lock, so
    a callback may add or remove listeners (one removed meanwhile may still be called once). */
void notifyLanguageListeners();

/** Tests: an empty registry whose ids start at 0 again, as in a new process. */
void resetLanguageListenersForTests();
