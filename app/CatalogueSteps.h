#pragma once
// Which steps a catalogue line runs: the make, the model and the version
// step, each when its name differs from the one the last step of its kind
// ran for. The import merges by it, and its lookahead works out by it the
// selects that the lines ahead will run.

#include "app/CatalogueLine.h"

#include <string>

namespace app {

class CatalogueSteps {
public:
    struct Steps {
        bool make = false;
        bool model = false;
        bool version = false;
    };

    // The steps the line runs; remembers its names as those steps do.
    Steps Next(const CatalogueLine& line);
    // Forgets every name, as at the start of an import.
    void Clear();

private:
    // The names (as parsed) of the last step of each kind.
    std::string FMake;
    std::string FModel;
    std::string FVersion;
};

} // namespace app
