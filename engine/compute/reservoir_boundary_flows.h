// A reservoir's boundary flows over one water-quality step: the layer volumes
// of the step's two hydro levels and the net inflow checked against the
// change of storage, and every boundary face's flow spread over the layers
// (outlet children and control-device inlets by selective withdrawal,
// inflows by density placement with entrainment).
//
// Layers are counted from the bottom (layer 1); indexes are one-based. A
// boundary face is an outflow face when its boundary's upstream element is
// the reservoir itself (a subdomain, not a junction with the same number);
// every other face is an inflow face, arriving through a junction upstream of
// the reservoir.
//
// Step values of flows: the end-of-step value with period-averaged flows, the
// mean of the two levels otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/arrays.h"
#include "foundation/result.h"

namespace limnova {

// Fills volume and nof_active_layers of hydro_old and hydro_new from their
// storages and sets net_inflow: the signed sum of the boundary-face step
// flows less the step values of res_value_a and res_value_b. The record ends
// successful, or failed when a level's layers cannot be formed ("Computing
// hydro for reservoir <name>") or when the storage change and the flows
// differ by more than 0.1 ("Storage and net boundary flows are not consistent
// for reservoir ...", with three further log lines).
void compute_reservoir_hydro(std::int32_t s, double& net_inflow, T_RESULT& result);

// Frees the arrays kept with each reservoir for its boundary flow distribution.
void release_boundary_flow_work();

// Column f of bface_layer_flow (nof_cells x nof_boundary_faces) receives the
// flow of face f into each layer (negative out of the reservoir);
// entrain_layer_flow (nof_cells) the flow inflow entrainment takes from each
// layer. Records in hydro_new the layer flows of every outlet child, device
// inlet level and inflow face and the entrainment profile. The record ends
// successful, or failed at the first withdrawal or placement that fails
// (later faces keep their previous contents).
void distribute_boundary_flows(std::int32_t s, Array2<double>& bface_layer_flow, Array1<double>& entrain_layer_flow,
                               T_RESULT& result);

// The two above for a caller that has found reservoir_flow_problem(s) empty
// in this step, with nothing changed since but the layer volumes (the
// reservoir step): they do not check the model again. The records and log
// lines are those of the two above.
void compute_reservoir_hydro_checked(std::int32_t s, double& net_inflow, T_RESULT& result);
void distribute_boundary_flows_checked(std::int32_t s, Array2<double>& bface_layer_flow,
                                       Array1<double>& entrain_layer_flow, T_RESULT& result);

// The step flow of every child element of parent outlet p (flows gets
// nof_elements entries; nothing changes for a count not above 0 or an index
// the reservoir does not have).
void outlet_child_flows(std::int32_t s, std::int32_t p, Array1<double>& flows);
// The step flow of every inlet level of control device d (nof_inlets entries).
void tcd_inlet_flows(std::int32_t s, std::int32_t d, Array1<double>& flows);

// The reservoir's whole outlet withdrawal per layer in the last computed
// step: out gets nof_cells entries, the sum over every outflow face's child
// elements of their layer flows in hydro_new. Faces, outlets or lists the
// model does not hold add nothing.
void sum_outlet_layer_flows(std::int32_t s, Array1<double>& out);

// q over layers 1..n in proportion to the plan area at the top of each layer
// (hydro_host_1 % area); out gets nof_cells entries, 0 above n. fail is 1 (and
// out untouched) when the layers have no plan area or the lists are short.
void split_flow_by_area(std::int32_t s, std::int32_t n, double q, Array1<double>& out, std::int32_t& fail);

// Whether boundary face f of reservoir s is an outflow face (false for a face
// or boundary the model does not hold).
bool is_reservoir_outflow_face(std::int32_t s, std::int32_t f);
// The parent outlet of outflow face f, or -1 when the face is no outflow face
// or its boundary is not among the reservoir's outlets.
std::int32_t reservoir_face_outlet(std::int32_t s, std::int32_t f);

// The first problem with what the boundary-flow computations of reservoir s
// read (counts, layer tables, hydro records and their lists, boundary,
// outlet, device and junction indexes), or an empty text.
std::string reservoir_flow_problem(std::int32_t s);

}  // namespace limnova
