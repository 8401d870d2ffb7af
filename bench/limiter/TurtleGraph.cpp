// The bundle file reader; see TurtleGraph.h.
#include "TurtleGraph.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* rdfFirst = "http://www.w3.org/1999/02/22-rdf-syntax-ns#first";
constexpr const char* rdfRest = "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest";
constexpr const char* rdfNil = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";

bool hasScheme (const std::string& iri)
{
    const auto colon = iri.find (':');
    return colon != std::string::npos && iri.find ('/') > colon;
}
} // namespace

// The literal flag is copied into each triple's object so plain literals can be told from IRIs.
struct ParsedTerm
{
    std::string value;
    bool literal = false;
};

class TurtleParser
{
public:
    TurtleParser (TurtleGraph& g, const std::string& t, const std::string& b) : graph (g), text (t), base (b) {}

    // Errors are thrown as strings from deep in the recursion and caught here, with the offset
    // where reading stopped.
    bool parse (std::string& error)
    {
        try
        {
            for (skipSpace(); pos < text.size(); skipSpace())
                statement();
            return true;
        }
        catch (const std::string& message)
        {
            error = message + " at offset " + std::to_string (pos);
            return false;
        }
    }

private:
    [[noreturn]] void fail (const std::string& message) { throw message; }

    // Returns '\0' past the end, which the loops below treat as end of input.
    char peek (size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }

    void expect (char c)
    {
        skipSpace();
        if (peek() != c)
            fail (std::string ("expected '") + c + "'");
        ++pos;
    }

    void skipSpace()
    {
        while (pos < text.size())
        {
            if (std::isspace ((unsigned char) text[pos]))
                ++pos;
            else if (text[pos] == '#')
                while (pos < text.size() && text[pos] != '\n')
                    ++pos;
            else
                break;
        }
    }

    // The keyword must not run on into a name, so "based:x" or "prefix_a" are not read as
    // directives.
    bool startsWithWord (const char* word) const
    {
        const std::string w (word);
        if (text.compare (pos, w.size(), w) != 0)
            return false;
        const auto after = peek (w.size());
        return ! (std::isalnum ((unsigned char) after) || after == '_' || after == ':');
    }

    void statement()
    {
        if (peek() == '@' || startsWithWord ("PREFIX") || startsWithWord ("BASE") || startsWithWord ("prefix") || startsWithWord ("base"))
        {
            const auto sparqlStyle = peek() != '@';
            if (peek() == '@')
                ++pos;
            const auto isPrefix = text[pos] == 'p' || text[pos] == 'P';
            // Skips "prefix" (6 characters) or "base" (4). The prefix name runs to the colon and
            // may be empty, as in "@prefix : <...>".
            pos += isPrefix ? 6 : 4;
            skipSpace();
            if (isPrefix)
            {
                const auto start = pos;
                while (pos < text.size() && text[pos] != ':')
                    ++pos;
                const auto name = text.substr (start, pos - start);
                ++pos;
                skipSpace();
                prefixes[name] = iriRef();
            }
            else
            {
                base = iriRef();
            }
            // The '@' forms end with '.'; the SPARQL forms do not.
            if (! sparqlStyle)
                expect ('.');
            return;
        }

        const auto subject = term (true);
        skipSpace();
        // A subject alone, such as "[ ... ] .", has no predicate list.
        if (peek() != '.')
            predicateObjectList (subject.value);
        expect ('.');
    }

    void predicateObjectList (const std::string& subject)
    {
        for (;;)
        {
            skipSpace();
            std::string predicate;
            // 'a' is the rdf:type keyword only when a space or '<' follows; otherwise it starts a
            // prefixed name.
            if (peek() == 'a' && (std::isspace ((unsigned char) peek (1)) || peek (1) == '<'))
            {
                ++pos;
                predicate = rdfType;
            }
            else
            {
                predicate = term (false).value;
            }

            for (;;)
            {
                const auto object = term (false);
                graph.triples.push_back ({ subject, predicate, object.value, object.literal });
                skipSpace();
                if (peek() != ',')
                    break;
                ++pos;
            }

            skipSpace();
            if (peek() != ';')
                return;
            // Repeated ';' are allowed, and a trailing ';' before '.', ']' or the end closes the
            // list.
            while (peek() == ';')
            {
                ++pos;
                skipSpace();
            }
            if (peek() == '.' || peek() == ']' || peek() == '\0')
                return;
        }
    }

    // The counter lives in the graph, so blank names stay distinct across every file added to it:
    // _:b1, _:b2 and so on.
    std::string newBlank() { return "_:b" + std::to_string (++graph.blankCount); }

    ParsedTerm term (bool asSubject)
    {
        skipSpace();
        const auto c = peek();
        if (c == '<')
            return { iriRef() };
        if (c == '[')
        {
            ++pos;
            const auto node = newBlank();
            skipSpace();
            if (peek() != ']')
                predicateObjectList (node);
            expect (']');
            return { node };
        }
        // A collection becomes a first/rest chain. For "(1 2)": _:b1 first 1, _:b2 first 2, _:b1
        // rest _:b2, _:b2 rest nil, and _:b1 is returned. "()" returns rdf:nil itself.
        if (c == '(')
        {
            ++pos;
            std::string head = rdfNil, previous;
            for (skipSpace(); peek() != ')'; skipSpace())
            {
                if (peek() == '\0')
                    fail ("unclosed list");
                const auto item = term (false);
                const auto node = newBlank();
                graph.triples.push_back ({ node, rdfFirst, item.value, item.literal });
                if (previous.empty())
                    head = node;
                else
                    graph.triples.push_back ({ previous, rdfRest, node, false });
                previous = node;
            }
            ++pos;
            if (! previous.empty())
                graph.triples.push_back ({ previous, rdfRest, rdfNil, false });
            return { head };
        }
        if (c == '"' || c == '\'')
        {
            if (asSubject)
                fail ("a literal as subject");
            return { stringLiteral(), true };
        }
        // A sign or leading '.' counts only when a digit follows. The number's text is kept as
        // written, and a sign is taken only right after an exponent letter, as in "1e-3".
        if (std::isdigit ((unsigned char) c) || ((c == '-' || c == '+' || c == '.') && std::isdigit ((unsigned char) peek (1))))
        {
            const auto start = pos++;
            while (std::isdigit ((unsigned char) peek()) || peek() == '.' || peek() == 'e' || peek() == 'E'
                   || ((peek() == '-' || peek() == '+') && (text[pos - 1] == 'e' || text[pos - 1] == 'E')))
                ++pos;
            // For example, "3." at a statement's end yields "3" and leaves the '.' to end the
            // statement.
            if (text[pos - 1] == '.') // the statement's full stop, not a decimal point
                --pos;
            return { text.substr (start, pos - start), true };
        }
        if (startsWithWord ("true") || startsWithWord ("false"))
        {
            const auto value = startsWithWord ("true") ? "true" : "false";
            pos += value[0] == 't' ? 4 : 5;
            return { value, true };
        }
        return { prefixedName() };
    }

    std::string iriRef()
    {
        if (peek() != '<')
            fail ("expected an IRI");
        const auto end = text.find ('>', pos);
        if (end == std::string::npos)
            fail ("unclosed IRI");
        // No escapes are decoded: the text between '<' and the first '>' is resolved as is.
        const auto iri = text.substr (pos + 1, end - pos - 1);
        pos = end + 1;
        return resolve (iri);
    }

    std::string resolve (const std::string& iri) const
    {
        if (hasScheme (iri))
            return iri;
        if (! iri.empty() && iri[0] == '#')
            return base + iri;
        const auto slash = base.rfind ('/');
        return (slash == std::string::npos ? base : base.substr (0, slash + 1)) + iri;
    }

    std::string prefixedName()
    {
        const auto start = pos;
        while (pos < text.size())
        {
            const auto ch = (unsigned char) text[pos];
            if (std::isalnum (ch) || ch == '_' || ch == '-' || ch == ':' || ch == '.' || ch == '%' || ch >= 0x80)
                ++pos;
            else
                break;
        }
        // A trailing '.' belongs to the statement, so it is given back.
        while (pos > start && text[pos - 1] == '.')
            --pos;

        const auto name = text.substr (start, pos - start);
        const auto colon = name.find (':');
        if (colon == std::string::npos)
            fail ("unreadable term '" + name + "'");
        // Blank labels written in the file are kept as is rather than renamed.
        if (name.compare (0, 2, "_:") == 0)
            return name;
        const auto prefix = prefixes.find (name.substr (0, colon));
        if (prefix == prefixes.end())
            fail ("unknown prefix in '" + name + "'");
        // For example, with prefix "lv2" bound to an IRI, "lv2:port" becomes that IRI followed by
        // "port".
        return prefix->second + name.substr (colon + 1);
    }

    std::string stringLiteral()
    {
        const auto quote = peek();
        // Three quotes of the same kind open a long string, which ends only at three matching
        // quotes.
        const auto isLong = peek (1) == quote && peek (2) == quote;
        pos += isLong ? 3 : 1;
        std::string value;
        for (;;)
        {
            if (pos >= text.size())
                fail ("unclosed string");
            const auto ch = text[pos];
            if (ch == '\\' && pos + 1 < text.size())
            {
                const auto escaped = text[pos + 1];
                // Only \n and \t are translated; any other escaped character stands for itself, so
                // \" gives ".
                value += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                pos += 2;
                continue;
            }
            if (ch == quote && (! isLong || (peek (1) == quote && peek (2) == quote)))
            {
                pos += isLong ? 3 : 1;
                break;
            }
            value += ch;
            ++pos;
        }

        // A language tag or ^^datatype is read past and dropped; only the text is kept.
        if (peek() == '@')
        {
            ++pos;
            while (std::isalnum ((unsigned char) peek()) || peek() == '-')
                ++pos;
        }
        else if (peek() == '^' && peek (1) == '^')
        {
            pos += 2;
            term (false);
        }
        return value;
    }

    TurtleGraph& graph;
    // Held by reference, so the parser must not outlive the text, which addText keeps alive for
    // the whole parse.
    const std::string& text;
    // A copy, so @base in one file does not affect the next.
    std::string base;
    std::map<std::string, std::string> prefixes;
    size_t pos = 0;
};

bool TurtleGraph::addFile (const std::string& path, std::string& error)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
    {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    // The base is the file's own path, so relative IRIs such as seeAlso targets resolve next to
    // the file.
    if (! addText (contents.str(), "file://" + path, error))
    {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool TurtleGraph::addText (const std::string& text, const std::string& baseIri, std::string& error)
{
    return TurtleParser (*this, text, baseIri).parse (error);
}

std::vector<std::string> TurtleGraph::objects (const std::string& subject, const std::string& predicate) const
{
    std::vector<std::string> found;
    for (const auto& t : triples)
        if (t.subject == subject && t.predicate == predicate)
            found.push_back (t.object);
    return found;
}

// The first match in insertion order, or an empty string when there is none; callers treat empty
// as absent.
std::string TurtleGraph::firstObject (const std::string& subject, const std::string& predicate) const
{
    for (const auto& t : triples)
        if (t.subject == subject && t.predicate == predicate)
            return t.object;
    return {};
}

bool TurtleGraph::has (const std::string& subject, const std::string& predicate, const std::string& object) const
{
    for (const auto& t : triples)
        if (t.subject == subject && t.predicate == predicate && t.object == object)
            return true;
    return false;
}

std::vector<std::string> TurtleGraph::subjectsWith (const std::string& predicate, const std::string& object) const
{
    std::vector<std::string> found;
    for (const auto& t : triples)
        if (t.predicate == predicate && t.object == object)
            found.push_back (t.subject);
    return found;
}

std::string TurtleGraph::pathOf (const std::string& fileIri)
{
    const std::string scheme = "file://";
    if (fileIri.compare (0, scheme.size(), scheme) != 0)
        return {};

    // Bundle paths may be percent-encoded (spaces and the like).
    std::string path;
    for (size_t i = scheme.size(); i < fileIri.size(); ++i)
    {
        // Only a '%' followed by two hex digits is decoded; anything else is copied unchanged.
        if (fileIri[i] == '%' && i + 2 < fileIri.size() && std::isxdigit ((unsigned char) fileIri[i + 1]) && std::isxdigit ((unsigned char) fileIri[i + 2]))
        {
            path += (char) std::stoi (fileIri.substr (i + 1, 2), nullptr, 16);
            i += 2;
        }
        else
        {
            path += fileIri[i];
        }
    }
    return path;
}
