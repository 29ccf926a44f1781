#include "app/CatalogueSteps.h"

namespace app {

CatalogueSteps::Steps CatalogueSteps::Next(const CatalogueLine& line) {
    Steps steps;
    // A line without a make name (a blank line among them) names nothing to
    // merge; the names stay as the previous line left them.
    if (line.MakeName.empty())
        return steps;
    if (line.MakeName != FMake) {
        steps.make = true;
        FMake = line.MakeName;
        FModel.clear();
        FVersion.clear();
    }
    // A line without a model name names a make and nothing under it. The
    // make step clears the remembered model name, so an empty name would
    // "equal" it and the version would land under whatever the model key
    // still holds: the previous line's model, of another make, or 0.
    if (line.ModelName.empty())
        return steps;
    if (line.ModelName != FModel) {
        steps.model = true;
        FModel = line.ModelName;
        FVersion.clear();
    }
    // Likewise a line without a version name names a model and nothing
    // under it: after a line with a version of that model, the empty name
    // would differ from the remembered one, and a version without a name
    // would be inserted.
    if (line.VersionName.empty())
        return steps;
    if (line.VersionName != FVersion) {
        steps.version = true;
        FVersion = line.VersionName;
    }
    return steps;
}

void CatalogueSteps::Clear() {
    FMake.clear();
    FModel.clear();
    FVersion.clear();
}

} // namespace app
