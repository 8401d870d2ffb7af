// Resource lookup on top of the tables that juceaide generates from the resources/ folder.
#include "vocal/processor/language/EmbeddedResources.h"

#include "MelisornBinaryData.h"

#include <cstring>

const char* getNamedResource (const char* resourceName, int& size)
{
    size = 0;

    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;

    // The generated lookup compares hashes only, so a different name with a colliding hash
    // would be handed someone else's file: accept a hit only when the name itself matches.
    for (int i = 0; i < MelisornBinaryData::namedResourceListSize; ++i)
    {
        if (std::strcmp (MelisornBinaryData::namedResourceList[i], resourceName) == 0)
        {
            int found = 0;

            if (auto* data = MelisornBinaryData::getNamedResource (resourceName, found))
            {
                size = found;
                return data;
            }

            return nullptr;
        }
    }

    return nullptr;
}

int getNumNamedResources()
{
    return MelisornBinaryData::namedResourceListSize;
}

const char* getNamedResourceName (int index)
{
    if (index < 0 || index >= MelisornBinaryData::namedResourceListSize)
        return nullptr;

    return MelisornBinaryData::namedResourceList[index];
}
