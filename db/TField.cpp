/*
 * Reads the value at the data set's current record through CurrentValue, using the bound column,
 * and converts it. Every read goes back to the data set, so reading while it is closed raises
 * there. getAsString formats numbers. getAsInteger accepts integers, whole floats and signed
 * decimal text, all within the 32-bit range.
 */
#include "db/TField.h"

#include "db/TDataSet.h"
#include "db/api/EDatabaseError.h"
#include "platform/base/FormatSettings.h"

#include <cmath>
#include <limits>

namespace db {
namespace {

constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
constexpr auto kMax = std::numeric_limits<std::int32_t>::max();

} // namespace

TField::TField(TDataSet* dataSet, std::string fieldName, TFieldType dataType, int size)
    : FDataSet(dataSet), FFieldName(std::move(fieldName)), FDataType(dataType), FSize(size) {}

Value TField::getValue() const {
    return FDataSet->CurrentValue(FColumn);
}

std::string TField::getAsString() const {
    const Value& value = FDataSet->CurrentValue(FColumn);
    switch (value.kind()) {
    case Value::Kind::Null:
        return {};
    case Value::Kind::Integer:
        return std::to_string(value.integer());
    case Value::Kind::Float:
        return platform::FloatToStr(value.real());
    case Value::Kind::Text:
        return value.text();
    }
    // Reached only for a kind outside the four cases handled above.
    return {};
}

std::int32_t TField::getAsInteger() const {
    const Value& value = FDataSet->CurrentValue(FColumn);
    auto outOfRange = [&](const std::string& shown) {
        return EDatabaseError("Value " + shown + " of field '" + FFieldName +
                              "' is outside the 32-bit integer range");
    };
    switch (value.kind()) {
    case Value::Kind::Null:
        return 0;
    case Value::Kind::Integer:
        if (value.integer() < kMin || value.integer() > kMax)
            throw outOfRange(std::to_string(value.integer()));
        return static_cast<std::int32_t>(value.integer());
    case Value::Kind::Float: {
        const double real = value.real();
        // 2.5 fails this test and 3.0 passes. NaN also fails, because it never equals itself.
        // Infinity equals its floor, so it passes here and is rejected by the range check below.
        if (real != std::floor(real))
            throw EDatabaseError("'" + platform::FloatToStr(real) + "' of field '" + FFieldName +
                                 "' is not a whole number");
        if (real < kMin || real > kMax)
            throw outOfRange(platform::FloatToStr(real));
        return static_cast<std::int32_t>(real);
    }
    case Value::Kind::Text: {
        const std::string& text = value.text();
        // One leading sign is skipped. "", "+" and "-" all leave i equal to the size and are
        // refused.
        std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
        if (i == text.size())
            throw EDatabaseError("'" + text + "' of field '" + FFieldName +
                                 "' is not a valid integer value");
        std::int64_t number = 0;
        for (std::size_t k = i; k < text.size(); ++k) {
            if (text[k] < '0' || text[k] > '9')
                throw EDatabaseError("'" + text + "' of field '" + FFieldName +
                                     "' is not a valid integer value");
            number = number * 10 + (text[k] - '0');
            // The loop stops once the magnitude passes 2147483648 (kMax + 1), so a long digit
            // string cannot overflow int64. "-2147483648" gets through the loop and becomes kMin;
            // "2147483648" gets through the loop but fails below.
            if (number > std::int64_t{kMax} + 1)
                throw outOfRange(text);
        }
        // text is not empty here, because empty text was refused above.
        if (text[0] == '-')
            number = -number;
        if (number < kMin || number > kMax)
            throw outOfRange(text);
        return static_cast<std::int32_t>(number);
    }
    }
    return 0;
}

} // namespace db
