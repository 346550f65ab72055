// Handlers of the packets the Garmin functions receive, called by the link
// layer's dispatch with the packet in the receive buffer (packet_data(),
// packet_data_length()). Each stores what its packet carries in the state of
// its transfer.
#pragma once

namespace tesk {

void on_transfer_complete();  // Pid_Xfer_Cmplt
void on_date_time();          // Pid_Date_Time_Data
void on_position();           // Pid_Position_Data
void on_proximity_waypoint(); // Pid_Prx_Wpt_Data
void on_route_header();       // Pid_Rte_Hdr
void on_route_waypoint();     // Pid_Rte_Wpt_Data
void on_route_link();         // Pid_Rte_Link_Data (A201 receivers, between route points)
void on_almanac();            // Pid_Almanac_Data
void on_track_point();        // Pid_Trk_Data
void on_track_header();       // Pid_Trk_Hdr (A301/A302 receivers, before each track)
void on_waypoint();           // Pid_Wpt_Data
void on_voltages();           // voltages
void on_pvt();                // PVT data
void on_display_data();       // Pid_Display_Data (one line of a screen picture)
void on_product_data();       // Pid_Product_Data (the identification)
void on_protocol_array();     // Pid_Protocol_Array (the identification)

}  // namespace tesk
