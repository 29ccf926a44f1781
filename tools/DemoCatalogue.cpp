/*
 * Writes a synthetic semicolon-separated vehicle catalogue of exactly lineCount lines and returns
 * its shape: lines, version lines, models and makes. A fixed-seed generator makes the output the
 * same on every run. Models are shared out over makes, and version lines over models, by random
 * weights through cumulative boundaries. Each line holds make, model, model range, version,
 * version range, power, fuel and capacity, each ended by ';', then CRLF. A failed open or write
 * throws EFileError, and a line count other than asked for throws logic_error.
 */
#include "tools/DemoCatalogue.h"

#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {
namespace {

using platform::Pl;

// Deterministic, so every run measures the same file.
class Random {
public:
    // A 64-bit linear congruential step; unsigned arithmetic wraps modulo 2^64. Shifting by 33
    // keeps the 31 high bits, the better-mixed ones, so next() is below 2^31.
    std::uint32_t next() {
        FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(FState >> 33);
    }
    // n must be positive.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint64_t FState = 0x2545F4914F6CDD1DULL;
};

// UTF-8 here; written to the file in Windows-1250.
const char* const kMakes[] = {
    "Audi",    "BMW",        "Citroën", "Dacia",      "Fiat",          "Ford",
    "Honda",   "Hyundai",    "Kia",     "Mazda",      "Mercedes-Benz", "Mitsubishi",
    "Nissan",  "Opel",       "Peugeot", "Renault",    "Seat",          "Škoda",
    "Toyota",  "Volkswagen", "Volvo",   "Alfa Romeo", "Chevrolet",     "Chrysler",
    "Daewoo",  "Jeep",       "Lancia",  "Land Rover", "Lexus",         "Mini",
    "Porsche", "Saab",       "Subaru",  "Suzuki",     "Smart",         "FSO",
    "Syrena",  "Żuk",        "Jelcz",   "Tarpan",
};

const char* const kModels[] = {
    "A4",    "Octavia", "Passat", "Corolla",       "Clio",       "Kadett", "Cee'd",  "Pro_cee'd",
    "Łoś",   "Ślązak",  "Żubr",   "Astra",         "Golf",       "Focus",  "Megane", "Punto",
    "Panda", "Yaris",   "Civic",  "Accord",        "Laguna",     "Vectra", "Fabia",  "Superb",
    "Lanos", "Matiz",   "Tico",   "Ibiza",         "Leon",       "Toledo", "Kangoo", "Berlingo",
    "Xsara", "Picasso", "Zafira", "Mégane Scénic", "D'Artagnan", "Bolek",  "Lolek",  "Ćma",
};

const char* const kEngines[] = {
    "1.0",      "1.2 16V", "1.4 TSI", "1.6 HDi", "1.8 T",    "1.9 TDI",
    "2.0 TFSI", "2.5 V6",  "3.0 d",   "1.3 JTD", "2.2 CRDi", "elektryczny",
};

const char* const kBodies[] = {
    "sedan",  "kombi",         "hatchback", "kabriolet", "coupé",
    "furgon", "półciężarówka", "'Sport'",   "van",       "pick-up",
};

const char* const kFuels[] = {"B", "ON", "LPG", "B+LPG", "E"};

// 40 models, 12 engines and 10 bodies, which gives 120 engine-body slots.
constexpr int kModelsCount = sizeof kModels / sizeof *kModels;
constexpr int kEnginesCount = sizeof kEngines / sizeof *kEngines;
constexpr int kBodiesCount = sizeof kBodies / sizeof *kBodies;

// "MM.YY" of a month of 1960-2019.
std::string ShortDate(int year, int month) {
    char buffer[16];
    // With a month of 1 to 12 and two year digits, this is five characters, for example "03.87".
    std::snprintf(buffer, sizeof buffer, "%02d.%02d", month, year % 100);
    return buffer;
}

// "from-to"; an end past 2019 (which two digits cannot hold) leaves the
// range open. Some ranges are written with blanks around the dash.
std::string Range(Random& random, int fromYear, int fromMonth, int years) {
    std::string range = ShortDate(fromYear, fromMonth);
    const bool blanks = random.below(8) == 0;
    range += blanks ? " - " : "-";
    const int toYear = fromYear + years;
    // For example, 2015 + 6 = 2021 leaves "03.15-" open.
    if (toYear <= 2019)
        range += ShortDate(toYear, 1 + random.below(12));
    return range;
}

} // namespace

// Makes in blocks, then models, then versions; every 200th line repeats the
// line before it, as vendor files now and then do. About 7.5 models per 100
// lines over (at most) 40 makes.
CatalogueShape WriteDemoCatalogue(const std::string& path, int lineCount) {
    CatalogueShape shape;
    shape.lines = lineCount;
    // One line in each full 200 is a repeat. For 1000 lines that is 5 repeats and 995 version
    // lines.
    shape.versionLines = lineCount - lineCount / 200;
    // 3/40 is 7.5 per 100, so 1000 lines give 75 models. The product is taken in long long so that
    // lineCount * 3 cannot overflow.
    shape.models = std::max(1, static_cast<int>(static_cast<long long>(lineCount) * 3 / 40));
    shape.models = std::min(shape.models, std::max(1, shape.versionLines));
    // kMakes has 40 entries, so there are no more makes than that, nor more makes than models.
    shape.makes = std::min(40, shape.models);

    Random random;
    // Uneven shares: each model and make gets a weight of 1 to 3.
    std::vector<int> modelWeight(static_cast<std::size_t>(shape.models));
    long long modelWeights = 0;
    for (int& w : modelWeight)
        modelWeights += (w = 1 + random.below(3));
    std::vector<int> makeWeight(static_cast<std::size_t>(shape.makes));
    long long makeWeights = 0;
    for (int& w : makeWeight)
        makeWeights += (w = 1 + random.below(3));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw platform::EFileError("Cannot create file " + platform::ShownPath(path));
    int written = 0;
    // Once the line count reaches 199, 399 and so on, the same line is written again, unless that
    // would pass lineCount. For 1000 lines the repeats fall at 200, 400, 600, 800 and 1000, and
    // 995 + 5 = 1000.
    auto writeLine = [&](const std::string& line) {
        out << line;
        ++written;
        if (written % 200 == 199 && written < lineCount) {
            out << line;
            ++written;
        }
    };

    // Each boundary is total × cumulative weight / total weight, rounded down, and the last is
    // forced to the total so rounding loses nothing. For example, 75 models with a first make of
    // weight 2 out of 80 give 75 × 2 / 80 = 1 model.
    long long versionsBefore = 0, modelWeightBefore = 0, makeWeightBefore = 0;
    int model = 0;
    for (int make = 0; make < shape.makes; ++make) {
        makeWeightBefore += makeWeight[static_cast<std::size_t>(make)];
        const long long modelsUpTo =
            make + 1 == shape.makes ? shape.models : shape.models * makeWeightBefore / makeWeights;
        const std::string makeName = Pl(kMakes[make]);
        for (int k = 0; model < modelsUpTo; ++model, ++k) {
            modelWeightBefore += modelWeight[static_cast<std::size_t>(model)];
            const long long versionsUpTo =
                model + 1 == shape.models ? shape.versionLines
                                          : shape.versionLines * modelWeightBefore / modelWeights;
            // Names rotate through kModels from offset make × 7. Past 40 models in one make, a "
            // 2", " 3" and so on suffix keeps them apart.
            std::string modelName = kModels[(k + make * 7) % kModelsCount];
            if (k >= kModelsCount)
                modelName.append(" ").append(std::to_string(k / kModelsCount + 1));
            modelName = Pl(modelName);
            const int modelYear = 1960 + random.below(55);
            const int modelYears = 3 + random.below(12);
            const std::string modelRange =
                Range(random, modelYear, 1 + random.below(12), modelYears);
            for (int v = 0; versionsBefore < versionsUpTo; ++versionsBefore, ++v) {
                // The engine is slot % 12 and the body slot / 12. For v 0 and model 3, slot 15
                // gives "1.6 HDi kombi".
                const int slot = (v + model * 5) % (kEnginesCount * kBodiesCount);
                std::string versionName = std::string(kEngines[slot % kEnginesCount]) + " " +
                                          kBodies[slot / kEnginesCount];
                if (v >= kEnginesCount * kBodiesCount)
                    versionName.append(" seria ").append(
                        std::to_string(v / (kEnginesCount * kBodiesCount)));
                const int versionYear = modelYear + random.below(std::max(1, modelYears - 1));
                const std::string versionRange =
                    Range(random, versionYear, 1 + random.below(12), 1 + random.below(8));
                // The last engine, "elektryczny", gets no capacity and fuel "E". kFuels[below(4)]
                // picks only among the other four fuels.
                const bool electric = slot % kEnginesCount == kEnginesCount - 1;
                const int kw = 40 + random.below(200);
                std::string power;
                switch (random.below(20)) {
                case 0:
                    break; // no power given
                case 1:
                    power = std::to_string(kw); // kW only
                    break;
                default:
                    // Power is given both ways, with kW × 1.36 rounded to nearest: 100 kW gives
                    // (13600 + 50) / 100 = 136, written "136/100".
                    power = std::to_string((kw * 136 + 50) / 100) + "/" + std::to_string(kw);
                }
                const std::string capacity =
                    electric ? "" : std::to_string(998 + random.below(4000));
                const char* fuel = electric ? "E" : kFuels[random.below(4)];
                writeLine(makeName + ";" + modelName + ";" + modelRange + ";" + Pl(versionName) +
                          ";" + versionRange + ";" + power + ";" + fuel + ";" + capacity + ";\r\n");
            }
        }
    }
    out.close();
    // The state is checked after close, so a failure to flush the last bytes is caught too.
    if (!out)
        throw platform::EFileError("Cannot write file " + platform::ShownPath(path));
    if (written != lineCount)
        throw std::logic_error("catalogue has " + std::to_string(written) + " lines, not " +
                               std::to_string(lineCount));
    return shape;
}

} // namespace tools
