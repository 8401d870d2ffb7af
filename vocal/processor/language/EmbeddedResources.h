// Lookup of the files compiled into the Melisorn plug-in (artwork, language texts, reverb
// presets, reference profiles) by their resource name.
#pragma once

/** Returns the bytes of the embedded file called `resourceName` and puts its size into `size`,
    or returns nullptr with `size` set to 0 when no embedded file has that name (a null or empty
    name included). A resource name is the file name with every blank and every full stop turned
    into an underscore ("Giong Nam.vstpreset" is "Giong_Nam_vstpreset"); case matters.
    The bytes stay valid for the life of the library. Safe on any thread. */
const char* getNamedResource (const char* resourceName, int& size);

/** Number of embedded files, and the resource name of one of them (nullptr out of range). */
int getNumNamedResources();
const char* getNamedResourceName (int index);
