#include "devices/indi/indi_properties.h"

#include <indiproperty.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>

#include "app/log.h"

#include <cmath>
#include <set>
#include <sstream>

namespace Orvantel_INDI {

namespace {

template <typename V, typename P>
void copy_head(V& v, const P& p)
{
    v.device = p.getDeviceName() ? p.getDeviceName() : "";
    v.name = p.getName() ? p.getName() : "";
    v.label = p.getLabel() ? p.getLabel() : "";
    v.group = p.getGroupName() ? p.getGroupName() : "";
    v.state = p.getState();
    v.permission = p.getPermission();
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

// How many elements of the library's property are copied; says so once per property.
template <typename P>
size_t elements_to_copy(const P& p)
{
    const size_t n = p.size();
    if (n <= max_vector_elements)
        return n;
    static std::mutex lock;
    static std::set<std::string> told;
    const std::string key = std::string(text_or_empty(p.getDeviceName())) + "." + text_or_empty(p.getName());
    {
        std::lock_guard hold(lock);
        if (told.size() > 4096 || !told.insert(key).second)
            return max_vector_elements;
    }
    log_line("[INDI] " + key + " has " + std::to_string(n) + " elements; only the first " +
                 std::to_string(max_vector_elements) + " are kept",
             Log_Level::error);
    return max_vector_elements;
}

} // namespace

std::optional<int32_t> whole_number(double value)
{
    if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0)
        return std::nullopt;
    return int32_t(value);
}

std::string number_text(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (const auto whole = whole_number(value); whole && double(*whole) == value)
        return std::to_string(*whole);
    std::ostringstream text;
    text << value;
    return text.str();
}

int Switch_Vector::on_index() const
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].on)
            return int(i);
    return -1;
}

void Switch_Vector::reset()
{
    for (auto& e : elements)
        e.on = false;
}

Number_Vector copy_number(const INDI::Property& property)
{
    INDI::PropertyNumber p(property);
    Number_Vector v;
    copy_head(v, p);
    const size_t n = elements_to_copy(p);
    v.elements.reserve(n);
    for (const auto& w : p) {
        if (v.elements.size() == n)
            break;
        Number_Element e;
        e.name = text_or_empty(w.getName());
        e.label = text_or_empty(w.getLabel());
        e.format = text_or_empty(w.getFormat());
        e.value = w.getValue();
        e.min = w.getMin();
        e.max = w.getMax();
        e.step = w.getStep();
        v.elements.push_back(std::move(e));
    }
    return v;
}

Switch_Vector copy_switch(const INDI::Property& property)
{
    INDI::PropertySwitch p(property);
    Switch_Vector v;
    copy_head(v, p);
    v.rule = p.getRule();
    const size_t n = elements_to_copy(p);
    v.elements.reserve(n);
    for (const auto& w : p) {
        if (v.elements.size() == n)
            break;
        Switch_Element e;
        e.name = text_or_empty(w.getName());
        e.label = text_or_empty(w.getLabel());
        e.on = w.getState() == ISS_ON;
        v.elements.push_back(std::move(e));
    }
    return v;
}

Text_Vector copy_text(const INDI::Property& property)
{
    INDI::PropertyText p(property);
    Text_Vector v;
    copy_head(v, p);
    const size_t n = elements_to_copy(p);
    v.elements.reserve(n);
    for (const auto& w : p) {
        if (v.elements.size() == n)
            break;
        Text_Element e;
        e.name = text_or_empty(w.getName());
        e.label = text_or_empty(w.getLabel());
        e.text = text_or_empty(w.getText());
        v.elements.push_back(std::move(e));
    }
    return v;
}

void Property_Cache::store(const Number_Vector& v)
{
    std::lock_guard hold(lock);
    numbers[v.name] = v;
}

void Property_Cache::store(const Switch_Vector& v)
{
    std::lock_guard hold(lock);
    switch_vectors[v.name] = v;
}

void Property_Cache::store(const Text_Vector& v)
{
    std::lock_guard hold(lock);
    texts[v.name] = v;
}

std::optional<Number_Vector> Property_Cache::number(const std::string& name) const
{
    std::lock_guard hold(lock);
    auto it = numbers.find(name);
    if (it == numbers.end())
        return std::nullopt;
    return it->second;
}

std::optional<Switch_Vector> Property_Cache::switches(const std::string& name) const
{
    std::lock_guard hold(lock);
    auto it = switch_vectors.find(name);
    if (it == switch_vectors.end())
        return std::nullopt;
    return it->second;
}

std::optional<Text_Vector> Property_Cache::text(const std::string& name) const
{
    std::lock_guard hold(lock);
    auto it = texts.find(name);
    if (it == texts.end())
        return std::nullopt;
    return it->second;
}

bool Property_Cache::has_number(const std::string& name) const
{
    std::lock_guard hold(lock);
    return numbers.count(name) != 0;
}

bool Property_Cache::has_switch(const std::string& name) const
{
    std::lock_guard hold(lock);
    return switch_vectors.count(name) != 0;
}

bool Property_Cache::has_text(const std::string& name) const
{
    std::lock_guard hold(lock);
    return texts.count(name) != 0;
}

void Property_Cache::set_number_state(const std::string& name, IPState state)
{
    std::lock_guard hold(lock);
    auto it = numbers.find(name);
    if (it != numbers.end())
        it->second.state = state;
}

std::optional<IPState> Property_Cache::number_state(const std::string& name) const
{
    std::lock_guard hold(lock);
    auto it = numbers.find(name);
    if (it == numbers.end())
        return std::nullopt;
    return it->second.state;
}

void Property_Cache::forget(const std::string& name)
{
    std::lock_guard hold(lock);
    numbers.erase(name);
    switch_vectors.erase(name);
    texts.erase(name);
}

void Property_Cache::clear()
{
    std::lock_guard hold(lock);
    numbers.clear();
    switch_vectors.clear();
    texts.clear();
}

} // namespace Orvantel_INDI
