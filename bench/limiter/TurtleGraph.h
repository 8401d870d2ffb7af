// A small reader for the Turtle files of an LV2 bundle (manifest.ttl and the files it points to):
// enough of the syntax to list a plug-in's binary and ports. Prefixed names and relative IRIs are
// expanded; blank nodes get made-up names. Not a validating parser: what it cannot read ends the
// file with an error message.
#pragma once

#include <string>
#include <vector>

struct TurtleTriple
{
    std::string subject, predicate, object;
    bool objectIsLiteral = false;
};

class TurtleGraph
{
public:
    /** Adds the file's triples; relative IRIs resolve against the file's folder. */
    bool addFile (const std::string& path, std::string& error);
    bool addText (const std::string& text, const std::string& baseIri, std::string& error);

    std::vector<std::string> objects (const std::string& subject, const std::string& predicate) const;
    std::string firstObject (const std::string& subject, const std::string& predicate) const;
    bool has (const std::string& subject, const std::string& predicate, const std::string& object) const;
    std::vector<std::string> subjectsWith (const std::string& predicate, const std::string& object) const;

    /** The local path of a file:// IRI, or an empty string. */
    static std::string pathOf (const std::string& fileIri);

private:
    std::vector<TurtleTriple> triples;
    int blankCount = 0;

    friend class TurtleParser;
};
