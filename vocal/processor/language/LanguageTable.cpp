// The registry of languages, the published message list and the lookup by number.
#include "vocal/processor/language/LanguageTable.h"

#include "vocal/processor/language/LanguageSettings.h"

#include "MelisornBinaryData.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
struct MessageList
{
    juce::String languageName;
    juce::StringArray messages;
};

class LanguageTable
{
public:
    static LanguageTable& instance()
    {
        static LanguageTable table;
        return table;
    }

    void ensureInitialised()
    {
        if (initialised.load (std::memory_order_acquire))
            return;

        const std::lock_guard<std::mutex> guard (initLock);
        if (initialised.load (std::memory_order_relaxed))
            return;

        registerLanguages();
        applyStoredLanguage();

        if (current.load (std::memory_order_acquire)->messages.isEmpty())
            setLanguage ("English");

        initialised.store (true, std::memory_order_release);
    }

    /** Back to the state of a new process: no registry, the initial list, not initialised. The
        lists published so far stay (a reader may hold one). */
    void resetForTests()
    {
        const std::lock_guard<std::mutex> guard (initLock);
        const std::lock_guard<std::mutex> lock (writeLock);
        registry.clear();
        current.store (published.front().get(), std::memory_order_release);
        initialised.store (false, std::memory_order_release);
    }

    void registerLanguages()
    {
        using namespace MelisornBinaryData;

        struct Row { const char* code; const char* name; const char* text; int size; };
        static const Row rows[] = {
            { "en",  "English",            Lang_English_txt,            Lang_English_txtSize },
            { "vi",  "Vietnamese",         Lang_Vietnamese_txt,         Lang_Vietnamese_txtSize },
            { "ja",  "Japanese",           Lang_Japanese_txt,           Lang_Japanese_txtSize },
            { "ko",  "Korean",             Lang_Korean_txt,             Lang_Korean_txtSize },
            { "ge",  "German",             Lang_German_txt,             Lang_German_txtSize },
            { "fr",  "French",             Lang_French_txt,             Lang_French_txtSize },
            { "it",  "Italian",            Lang_Italian_txt,            Lang_Italian_txtSize },
            { "sp",  "Spanish",            Lang_Spanish_txt,            Lang_Spanish_txtSize },
            { "ch",  "ChineseSimplified",  Lang_ChineseSimplified_txt,  Lang_ChineseSimplified_txtSize },
            { "th",  "Thai",               Lang_Thai_txt,               Lang_Thai_txtSize },
            { "ma",  "Malay",              Lang_Malay_txt,              Lang_Malay_txtSize },
            { "in",  "Indonesian",         Lang_Indonesian_txt,         Lang_Indonesian_txtSize },
            { "hi",  "Hindi",              Lang_Hindi_txt,              Lang_Hindi_txtSize },
            { "ru",  "Russian",            Lang_Russian_txt,            Lang_Russian_txtSize },
            { "po",  "Portuguese",         Lang_Portuguese_txt,         Lang_Portuguese_txtSize },
            { "tu",  "Turkish",            Lang_Turkish_txt,            Lang_Turkish_txtSize },
            { "pol", "Polish",             Lang_Polish_txt,             Lang_Polish_txtSize },
            { "ara", "Arabic",             Lang_Arabic_txt,             Lang_Arabic_txtSize },
            { "dut", "Dutch",              Lang_Dutch_txt,              Lang_Dutch_txtSize },
            { "per", "Persian",            Lang_Persian_txt,            Lang_Persian_txtSize },
            { "ben", "Bengali",            Lang_Bengali_txt,            Lang_Bengali_txtSize },
            { "chi", "ChineseTraditional", Lang_ChineseTraditional_txt, Lang_ChineseTraditional_txtSize },
            { "fil", "Filipino",           Lang_Filipino_txt,           Lang_Filipino_txtSize },
            { "ukr", "Ukrainian",          Lang_Ukrainian_txt,          Lang_Ukrainian_txtSize },
        };

        std::vector<LanguageEntry> filled;

        for (auto& row : rows)
            filled.push_back ({ row.code, row.name, row.name, row.text, row.size });

        const std::lock_guard<std::mutex> lock (writeLock);
        registry = std::move (filled);
    }

    std::vector<LanguageEntry> entries() const
    {
        const std::lock_guard<std::mutex> lock (writeLock);
        return registry;
    }

    bool setLanguage (const juce::String& name)
    {
        LanguageEntry chosen;
        bool found = false;

        {
            const std::lock_guard<std::mutex> lock (writeLock);

            for (auto& entry : registry)
            {
                if (name == entry.englishName || name == entry.code || name == entry.displayName)
                {
                    chosen = entry;
                    found = true;
                    break;
                }
            }
        }

        if (found)
            return loadMessages (chosen.text, chosen.textSize, chosen.englishName);

        if (name == "English")
            return false; // no registry yet: nothing to fall back to

        return setLanguage ("English");
    }

    bool loadMessages (const char* bytes, int size, const juce::String& englishName)
    {
        if (bytes == nullptr || size <= 0)
            return false;

        auto list = std::make_unique<MessageList>();
        list->languageName = englishName;

        juce::StringArray lines;
        lines.addLines (juce::String::fromUTF8 (bytes, size));

        for (auto& line : lines)
        {
            auto message = line.trim();

            if (message.isNotEmpty() && ! message.startsWithChar ('#'))
                list->messages.add (message);
        }

        list->messages.minimiseStorageOverheads();

        const std::lock_guard<std::mutex> lock (writeLock);
        const MessageList* toPublish = nullptr;

        // Lists are never freed while the library is loaded (a reader on another thread may still
        // hold one); reusing an identical list keeps that bounded by the number of languages.
        for (auto& existing : published)
            if (existing->languageName == list->languageName && existing->messages == list->messages)
                toPublish = existing.get();

        if (toPublish == nullptr)
        {
            published.push_back (std::move (list));
            toPublish = published.back().get();
        }

        current.store (toPublish, std::memory_order_release);
        return true;
    }

    const MessageList& currentList() const
    {
        return *current.load (std::memory_order_acquire);
    }

    void applyStoredLanguage()
    {
        const auto stored = LanguageSettings::readLanguage();

        if (stored.isNotEmpty())
            setLanguage (stored);
    }

private:
    LanguageTable()
    {
        auto initial = std::make_unique<MessageList>();
        initial->languageName = "Vietnamese";
        current.store (initial.get(), std::memory_order_release);
        published.push_back (std::move (initial));
    }

    std::mutex initLock;                 // held by the one thread that initialises
    std::atomic<bool> initialised { false };
    mutable std::mutex writeLock; // serialises writers; readers of the message list never take it
    std::vector<LanguageEntry> registry;
    std::vector<std::unique_ptr<const MessageList>> published;
    std::atomic<const MessageList*> current { nullptr };
};

LanguageTable& initialisedTable()
{
    auto& table = LanguageTable::instance();
    table.ensureInitialised();
    return table;
}
} // namespace

void initLanguageTable()
{
    initialisedTable();
}

void resetLanguageTableForTests()
{
    LanguageTable::instance().resetForTests();
}

void registerLanguages()
{
    initialisedTable().registerLanguages();
}

std::vector<LanguageEntry> getLanguageEntries()
{
    return initialisedTable().entries();
}

bool setLanguage (const juce::String& name)
{
    return initialisedTable().setLanguage (name);
}

bool loadLanguageMessages (const char* bytes, int size, const juce::String& englishName)
{
    return initialisedTable().loadMessages (bytes, size, englishName);
}

juce::String getLanguageText (int number)
{
    const auto& messages = initialisedTable().currentList().messages;

    if (number < 1 || number > messages.size())
        return {};

    return messages.getReference (number - 1);
}

int getLanguageMessageCount()
{
    return initialisedTable().currentList().messages.size();
}

juce::String currentLanguage()
{
    return initialisedTable().currentList().languageName;
}

void loadStoredLanguage()
{
    initialisedTable().applyStoredLanguage();
}

void saveLanguageSetting (const juce::String& name)
{
    LanguageSettings::writeLanguage (name);
}

juce::StringArray getLanguageDisplayNames()
{
    juce::StringArray names;

    for (auto& entry : initialisedTable().entries())
        names.add (entry.displayName);

    return names;
}
