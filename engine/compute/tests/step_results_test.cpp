// The reservoir step's results, bit for bit, over several steps of lakes that
// exercise every path of the layer balance: one or two inflow faces through
// one junction, outlet children with and without a control device, bottom
// and top withdrawals, layers that open and merge, a stratified profile with
// a cold inflow and the heat budget of the first subdomain, and a device
// that serves two children (their inlet sums shared) and interfaces that
// list their layers the other way round. Every value the
// step writes (layer, boundary, outlet and device concentrations, the system
// outflow sums) and every line it logs are folded into one 64-bit digest per case;
// the digests were taken from the step as it stood before its working lists
// were kept between steps, so any change in the order of the arithmetic
// shows. One case changes the lake's elevation-storage table between steps:
// the layers must follow the new table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "reservoir_step_fixture.h"

namespace limnova {
namespace {

using testing::LakeLayout;
using testing::LakeLevel;

class Digest {
public:
    void add(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        add_bytes(&bits, sizeof bits);
    }
    void add(const Array2<double>& a) {
        for (std::size_t i = 0; i < a.count(); ++i) add(a.data()[i]);
    }
    void add(const Array1<double>& a) {
        for (const double v : a) add(v);
    }
    void add(const std::string& text) { add_bytes(text.data(), text.size()); }
    std::string hex() const {
        static const char digits[] = "0123456789abcdef";
        std::string out(16, '0');
        for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(15 - i)] = digits[(h_ >> (4 * i)) & 0xf];
        return out;
    }

private:
    void add_bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * 0x100000001b3ULL;
    }
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

struct Case {
    const char* name;
    bool second_inflow;
    bool device;        // the last child drawn through three inlet levels
    double value_a;     // bottom withdrawal
    double value_b;     // top withdrawal
    bool new_table;     // the elevation-storage table changes after the third step
    bool system_outflow;  // the release leaves the system (its masses are summed)
    bool entrainment;     // the (first) inflow plunges and entrains
    bool shared_device;   // the device serves the second child too
    bool swapped_faces;   // each interface lists the layer above first
    const char* digest;
};

const Case kCases[] = {
    {"one_inflow", false, false, 0.0, 0.0, false, false, false, false, false, "6d0ccbc5c4ca6b34"},
    {"device_and_withdrawals", false, true, 0.4, 0.3, false, true, false, false, false, "b3a8a454c8b6375b"},
    {"two_inflows", true, true, 0.0, 0.2, false, true, false, false, false, "97336c6ee09a4715"},
    {"new_table", false, true, 0.2, 0.0, true, false, false, false, false, "de51384f7abb31c7"},
    {"entrainment", true, true, 0.1, 0.1, false, true, true, false, false, "7f7036b318ac59a3"},
    {"shared_device", false, true, 0.0, 0.1, false, true, false, true, false, "3ee607950b3078fe"},
    {"swapped_faces", false, true, 0.1, 0.0, false, false, false, false, true, "c092e55e215e1bfc"},
};

class StepResults : public testing::ReservoirStepTest, public ::testing::WithParamInterface<Case> {};

// The first child's flow (m3/s) at the steps' end levels under a steady
// inflow of 4 m3/s: the lake rises by up to half a layer a step, drains and
// rises again, so that layers open and merge.
constexpr double kInflow = 4.0;
constexpr double kFirstChild[] = {0.5, 0.5, 0.8, 4.0, 4.5, 3.5, 1.0, 0.5};

TEST_P(StepResults, AreThoseOfTheStepBeforeItsListsWereKept) {
    const Case& c = GetParam();
    LakeLayout layout;
    layout.layers = 6;
    layout.children = {101.0, 105.0, 109.0};
    if (c.device) layout.inlets = {107.0, 109.0, 111.0};
    layout.second_inflow = c.second_inflow;
    build_lake(layout);
    use_constituents({1, 1500, 1600, 2});
    vars.wq_constituent(2).flag_3 = true;
    vars.wq_constituent(4).flag_1 = false;
    if (c.system_outflow) bc(testing::kReleaseBc).bc_type = 11;
    if (c.swapped_faces)
        for (std::int32_t k = 1; k < layout.layers; ++k) std::swap(lake().face_cells(k, 1), lake().face_cells(k, 2));
    if (c.shared_device) {
        T_OUTLET& o = lake().parent_outlet(1);
        o.has_tcd(2) = 1;
        o.tcd_idx(2) = 1;
    }
    if (c.entrainment) {
        testing::set_entrainment(testing::kLakeInflowBc, 0.3, 0.1, 0.001, 20.0);
        bc(testing::kLakeInflowBc).dist_to_dam = 5000.0;
        bc(testing::kLakeInflowBc).entrainment.c.create(static_cast<std::size_t>(vars.nof_constituents));
        lake().uses_entrainment = true;
    }
    lake().sediment_temperature = 0.0;

    const auto level = [&](double storage, double first_child) {
        LakeLevel l;
        l.storage = storage;
        l.inflow = c.second_inflow ? 0.6 * kInflow : kInflow;
        l.inflow2 = c.second_inflow ? kInflow - l.inflow : 0.0;
        l.inlets = c.device ? std::vector<double>{0.2, 0.3, 0.5} : std::vector<double>{};
        l.children = {first_child, 0.5, c.device ? 1.0 : 0.7};
        l.value_a = c.value_a;
        l.value_b = c.value_b;
        return l;
    };
    const double out = 0.5 + (c.device ? 1.0 : 0.7) + c.value_a + c.value_b;
    const auto net = [&](std::int32_t n) { return vars.wq_dt * (kInflow - out - kFirstChild[n]); };
    double storage = 60000.0;
    LakeLevel end = level(storage + net(0), kFirstChild[0]);
    set_levels(level(storage, kFirstChild[0]), end);
    storage = end.storage;
    init_volumes();
    set_layers(1, {8.0, 9.0, 12.0, 16.0, 20.0, 24.0});
    set_layers(2, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
    set_layers(3, {0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625});
    set_layers(4, {7.0, 7.0, 7.0, 7.0, 7.0, 7.0});
    set_inflow_conc(1, 12.0);
    set_inflow_conc(2, 100.0);
    set_inflow_conc(3, 3.0);
    set_inflow_conc(4, 7.0);

    Digest digest;
    std::string step_log;
    const std::int32_t steps = static_cast<std::int32_t>(std::size(kFirstChild));
    for (std::int32_t n = 0; n < steps; ++n) {
        if (n > 0) {
            end = level(storage + net(n), kFirstChild[n]);
            shift_to(end);
            storage = end.storage;
        }
        if (c.new_table && n == 3) {
            // The same prism, its storage counted from 2 m lower down: every layer holds 10% more.
            const double top = layout.bottom + layout.layers * layout.thickness;
            testing::set_reservoir_tables(testing::kLakeId, {layout.bottom, 0.0, top, 1.1 * capacity()},
                                          {layout.bottom, 1.0, top, 1.0}, 1);
        }
        flush_log();
        const std::size_t step_start = log_text().size();
        const T_RESULT r = step(n);
        flush_log();
        step_log += log_text().substr(step_start);  // the lines this step wrote
        ASSERT_EQ(r.flag, 0) << n << ": " << r.text();
        const T_WQ_SUBDOMAIN& s = lake();
        digest.add(s.c_old);
        digest.add(s.c_new);
        digest.add(s.hydro_new->volume);
        for (const std::int32_t id : {testing::kReleaseBc, testing::kLakeInflowBc}) digest.add(bc(id).c);
        for (const T_OUTLET_HYDRO& o : s.hydro_new->outlet_flows) digest.add(o.c);
        for (const T_TCD_HYDRO& d : s.hydro_new->tcd_flows) digest.add(d.c);
        digest.add(vars.total_outflux);
        digest.add(vars.total_outflux_volume);
    }
    digest.add(step_log);
    EXPECT_EQ(digest.hex(), c.digest);
}

INSTANTIATE_TEST_SUITE_P(Lakes, StepResults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace limnova
