// The registry of languages, the published message list and the lookup by number.
#include "vocal/processor/language/LanguageTable.h"

#include "vocal/processor/language/LanguageSettings.h"

#include "MelisornBinaryData.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
// One language's messages in file order; message number n is messages[n - 1]. Once published, a
// list is held as const and never changed.
struct MessageList
{
    juce::String languageName;
    juce::StringArray messages;
};

// Process-wide singleton. Writers take writeLock, while readers load `current` atomically and use
// the list without a lock. That works because no published list is ever changed or freed.
class LanguageTable
{
public:
    static LanguageTable& instance()
    {
        static LanguageTable table;
        return table;
    }

    // Double-checked initialisation. The acquire load is the fast path, and a second check under
    // initLock lets only one thread run the steps below.
    void ensureInitialised()
    {
        if (initialised.load (std::memory_order_acquire))
            return;

        const std::lock_guard<std::mutex> guard (initLock);
        if (initialised.load (std::memory_order_relaxed))
            return;

        registerLanguages();
        applyStoredLanguage();

        // The initial list is empty, so this catches an empty stored name or a failed load and
        // falls back to English.
        if (current.load (std::memory_order_acquire)->messages.isEmpty())
            setLanguage ("English");

        // The release pairs with the acquire at the top: a thread that sees true also sees the
        // registry and the current list.
        initialised.store (true, std::memory_order_release);
    }

    /** Back to the state of a new process: no registry, the initial list, not initialised. The
        lists published so far stay (a reader may hold one). */
    void resetForTests()
    {
        // initLock is taken before writeLock, the same order as in ensureInitialised (through
        // registerLanguages), so the two cannot deadlock each other.
        const std::lock_guard<std::mutex> guard (initLock);
        const std::lock_guard<std::mutex> lock (writeLock);
        registry.clear();
        // published.front() is the constructor's empty initial list.
        current.store (published.front().get(), std::memory_order_release);
        initialised.store (false, std::memory_order_release);
    }

    // Also reachable after initialisation through the free registerLanguages(), which replaces the
    // registry with the same rows again.
    void registerLanguages()
    {
        using namespace MelisornBinaryData;

        // The display name is the language's own name for itself, as its readers write it.
        struct Row { const char* code; const char* name; const char* ownName; const char* text; int size; };
        // Each row holds the code, the English name, the own name as UTF-8 bytes, and the embedded
        // text with its size.
        static const Row rows[] = {
            { "en",  "English",             "English",                               Lang_English_txt, Lang_English_txtSize },   // English
            { "vi",  "Vietnamese",          "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t",      Lang_Vietnamese_txt, Lang_Vietnamese_txtSize },   // Tiếng Việt
            { "ja",  "Japanese",            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",  Lang_Japanese_txt, Lang_Japanese_txtSize },   // 日本語
            { "ko",  "Korean",              "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",  Lang_Korean_txt, Lang_Korean_txtSize },   // 한국어
            { "ge",  "German",              "Deutsch",                               Lang_German_txt, Lang_German_txtSize },   // Deutsch
            { "fr",  "French",              "Fran\xc3\xa7" "ais",                    Lang_French_txt, Lang_French_txtSize },   // Français
            { "it",  "Italian",             "Italiano",                              Lang_Italian_txt, Lang_Italian_txtSize },   // Italiano
            { "sp",  "Spanish",             "Espa\xc3\xb1ol",                        Lang_Spanish_txt, Lang_Spanish_txtSize },   // Español
            { "ch",  "ChineseSimplified",   "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87", Lang_ChineseSimplified_txt, Lang_ChineseSimplified_txtSize },   // 简体中文
            { "th",  "Thai",                "\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2",  Lang_Thai_txt, Lang_Thai_txtSize },   // ไทย
            { "ma",  "Malay",               "Bahasa Melayu",                         Lang_Malay_txt, Lang_Malay_txtSize },   // Bahasa Melayu
            { "in",  "Indonesian",          "Bahasa Indonesia",                      Lang_Indonesian_txt, Lang_Indonesian_txtSize },   // Bahasa Indonesia
            { "hi",  "Hindi",               "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80", Lang_Hindi_txt, Lang_Hindi_txtSize },   // हिन्दी
            { "ru",  "Russian",             "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9", Lang_Russian_txt, Lang_Russian_txtSize },   // Русский
            { "po",  "Portuguese",          "Portugu\xc3\xaas",                      Lang_Portuguese_txt, Lang_Portuguese_txtSize },   // Português
            { "tu",  "Turkish",             "T\xc3\xbcrk\xc3\xa7" "e",               Lang_Turkish_txt, Lang_Turkish_txtSize },   // Türkçe
            { "pol", "Polish",              "Polski",                                Lang_Polish_txt, Lang_Polish_txtSize },   // Polski
            { "ara", "Arabic",              "\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9", Lang_Arabic_txt, Lang_Arabic_txtSize },   // العربية
            { "dut", "Dutch",               "Nederlands",                            Lang_Dutch_txt, Lang_Dutch_txtSize },   // Nederlands
            { "per", "Persian",             "\xd9\x81\xd8\xa7\xd8\xb1\xd8\xb3\xdb\x8c", Lang_Persian_txt, Lang_Persian_txtSize },   // فارسی
            { "ben", "Bengali",             "\xe0\xa6\xac\xe0\xa6\xbe\xe0\xa6\x82\xe0\xa6\xb2\xe0\xa6\xbe", Lang_Bengali_txt, Lang_Bengali_txtSize },   // বাংলা
            { "chi", "ChineseTraditional",  "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87", Lang_ChineseTraditional_txt, Lang_ChineseTraditional_txtSize },   // 繁體中文
            { "fil", "Filipino",            "Filipino",                              Lang_Filipino_txt, Lang_Filipino_txtSize },   // Filipino
            { "ukr", "Ukrainian",           "\xd0\xa3\xd0\xba\xd1\x80\xd0\xb0\xd1\x97\xd0\xbd\xd1\x81\xd1\x8c\xd0\xba\xd0\xb0", Lang_Ukrainian_txt, Lang_Ukrainian_txtSize },   // Українська
        };

        // Built outside the lock and moved in under it, so entries() returns either the old
        // registry or the new one as a whole.
        std::vector<LanguageEntry> filled;

        for (auto& row : rows)
            filled.push_back ({ row.code, row.name, juce::String::fromUTF8 (row.ownName), row.text, row.size });

        const std::lock_guard<std::mutex> lock (writeLock);
        registry = std::move (filled);
    }

    std::vector<LanguageEntry> entries() const
    {
        const std::lock_guard<std::mutex> lock (writeLock);
        return registry;
    }

    // The first row whose English name, code or display name equals `name` wins, so "ja" and
    // "Japanese" select the same row. The entry is copied under the lock and loaded after it is
    // released, because loadMessages() takes writeLock itself.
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

        // If the chosen entry's text is missing, this returns false with no fallback to English.
        if (found)
            return loadMessages (chosen.text, chosen.textSize, chosen.englishName);

        // An unknown name such as "Klingon" retries as "English". If English is not registered
        // either, this stops the recursion.
        if (name == "English")
            return false; // no registry yet: nothing to fall back to

        return setLanguage ("English");
    }

    // Null or empty text returns false and leaves the current list in place.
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

            // Blank lines and lines starting with '#' are dropped before numbering. For example,
            // "# head", "", "Hello", " Bye " give message 1 "Hello" and message 2 "Bye".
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

        // The release pairs with the acquire in currentList(), so a reader sees the list fully
        // built.
        current.store (toPublish, std::memory_order_release);
        return true;
    }

    // The reference stays valid even if another thread switches language meanwhile, since lists
    // are never freed.
    const MessageList& currentList() const
    {
        return *current.load (std::memory_order_acquire);
    }

    // readLanguage() gives "Vietnamese" when nothing is stored; an empty stored value leaves the
    // current list untouched.
    void applyStoredLanguage()
    {
        const auto stored = LanguageSettings::readLanguage();

        if (stored.isNotEmpty())
            setLanguage (stored);
    }

private:
    // An empty placeholder is published so `current` is never null. Until a language loads,
    // getLanguageText() returns empty strings.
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

// Every public function goes through this, so the first call from any entry point initialises the
// table.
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

// Numbers are 1-based: with 120 messages, 1 to 120 are valid, and 0 or 121 give an empty string.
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

// The English name of the list in use, as stored in the settings file and matched by
// languageSelectorIdFor().
juce::String currentLanguage()
{
    return initialisedTable().currentList().languageName;
}

void loadStoredLanguage()
{
    initialisedTable().applyStoredLanguage();
}

// The bool from writeLanguage() is not passed on, so callers cannot tell whether the file was
// written.
void saveLanguageSetting (const juce::String& name)
{
    LanguageSettings::writeLanguage (name);
}

// In registry order, so index i matches selector item id i + 1 and entry i of
// getLanguageEntries().
juce::StringArray getLanguageDisplayNames()
{
    juce::StringArray names;

    for (auto& entry : initialisedTable().entries())
        names.add (entry.displayName);

    return names;
}
