-- latency_check.lua: run by latency_check.sh inside Ardour 7's headless
-- Lua session tool (ardour7-lua). Not meant to be run on its own.
--
-- arguments: SESSION_DIR PLUGIN_NAME EXPECTED_LATENCY TIMES_FILE REGION_FILE
--
-- A session on Ardour's PulseAudio backend (48 kHz; its cycles keep the
-- private server's clock, where the Dummy backend's fall behind real time
-- by a fraction of a percent), a stereo track "LX4" with the plug-in alone,
-- whose outputs feed the bus "LX4 Bus", and a stereo track "Recorder" that
-- takes the bus's outputs and aligns its recordings with the existing
-- material.
-- Checks that Ardour reads the plug-in's latency as EXPECTED_LATENCY
-- samples (the figure report-latency gives; 0 without it) and that it stays
-- so, then records the Recorder track for 10 s once the plug-in sounds.
-- Writes to TIMES_FILE, one line per process cycle seen while recording,
-- the monotonic time in microseconds at which Ardour's transport position
-- was seen to move and the position it moved to, and to REGION_FILE the
-- recorded region's position, its start within its file and the left
-- channel's file. Prints one "PASS: ..." or "FAIL: ..." line per check,
-- "LATENCY-CHECK-CLOSING" before the session closes and "LATENCY-CHECK-END"
-- at its end.

local dir, pname, expected, times_path, region_path = arg[1], arg[2], tonumber (arg[3]), arg[4], arg[5]
local RATE = 48000
local SNAP = "lx4latency"
local RECORD_SECONDS = 10
local SOUND_MIN_DB = -40
local WAIT_SECONDS = 12

local S = dofile ((debug.getinfo (1, "S").source:match ("^@(.-)[^/]*$") or "") .. "check_support.lua").new ("LATENCY-CHECK", RATE)
local fail, check, eq, finish, run_cycles = S.fail, S.check, S.eq, S.finish, S.run_cycles

if not (dir and pname and expected and times_path and region_path) then
	fail ("usage: latency_check.lua SESSION_DIR PLUGIN_NAME EXPECTED_LATENCY TIMES_FILE REGION_FILE")
	finish ()
	return
end

-- 1. The session: the LX4 track with the plug-in, its outputs into the
--    "LX4 Bus", the bus's outputs into the Recorder track; saved.
local function phase_build ()
	check (AudioEngine:set_backend ("PulseAudio", "", "") ~= nil, "Ardour's PulseAudio backend chosen")
	local s = create_session (dir, SNAP, RATE)
	if not check (s ~= nil, "session created in " .. dir) then return false end
	eq ("audio backend", AudioEngine:current_backend_name (), "PulseAudio")

	local tracks = Session:new_audio_track (2, 2, nil, 1, "LX4", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local recorders = Session:new_audio_track (2, 2, nil, 1, "Recorder", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local buses = Session:new_audio_route (2, 2, nil, 1, "LX4 Bus", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
	if not check (tracks:size () == 1 and recorders:size () == 1 and buses:size () == 1, "two stereo tracks and a bus created") then
		return false
	end
	local lx4, recorder, bus = tracks:front (), recorders:front (), buses:front ()
	local proc = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType.VST3, "")
	if not check (not proc:isnil (), "Ardour instantiated VST3 '" .. pname .. "'") then return false end
	check (lx4:add_processor_by_index (proc, 0, nil, true) == 0, "plug-in added to the LX4 track")

	-- Each takes the one before it, and nothing else.
	local function feed (from, to)
		to:input ():disconnect_all (nil)
		for c = 0, 1 do
			check (to:input ():connect (to:input ():audio (c), from:output ():audio (c):name (), nil) == 0,
			       to:name () .. " input " .. (c + 1) .. " takes " .. from:output ():audio (c):name ())
		end
	end
	feed (lx4, bus)
	feed (bus, recorder)
	return check (Session:save_state ("", false, false, false, false, false) == 0, "session saved")
end

-- 2. Ardour lines up a track's recording with what it played only when the
--    track records from physical inputs ("Automatic" alignment), and keeps
--    the choice nowhere Lua reaches: the saved session's Recorder route is
--    set to align with the existing material, which counts the latency of
--    everything upstream of its inputs.
local function align_recorder ()
	local path = dir .. "/" .. SNAP .. ".ardour"
	local file = io.open (path, "r")
	if not check (file ~= nil, "saved session file " .. path) then return false end
	local xml = file:read ("a")
	file:close ()
	local changed, count = xml:gsub ('(<Route [^>]-name="Recorder"[^>]-)alignment%-choice="Automatic"',
	                                 '%1alignment-choice="UseExistingMaterial"')
	if not check (count == 1, "the Recorder route aligns its recordings with the existing material") then return false end
	file = io.open (path, "w")
	file:write (changed)
	file:close ()
	return true
end

-- 3. Loaded again: the latency Ardour reads, and 10 s recorded.
local function phase_record ()
	if not check (load_session (dir, SNAP) ~= nil, "session loaded again") then return false end
	print (string.format ("  info: Ardour's block size: %d samples", Session:get_block_size ()))
	local lx4, recorder = Session:route_by_name ("LX4"), Session:route_by_name ("Recorder")
	if not check (not lx4:isnil () and not recorder:isnil (), "the LX4 and Recorder tracks are there") then return false end
	local _, ins = S.find_plugin (lx4, pname)
	if not check (ins ~= nil, "the LX4 track's plug-in list has '" .. pname .. "'") then return false end

	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.5, "starting transport")
	check (Session:transport_rolling (), "transport rolling")
	eq ("the plug-in's signal latency as Ardour reads it (samples)", ins:signal_latency (), expected)

	-- The plug-in takes the lone LX-4 by itself and sounds.
	local waited, heard = 0, false
	while waited < WAIT_SECONDS and not heard do
		local l, r = S.peak (lx4, 0.5, "waiting for the LX-4")
		waited = waited + 0.5
		heard = l > SOUND_MIN_DB and r > SOUND_MIN_DB
	end
	if not check (heard, "the LX4 track hears the virtual LX-4") then return false end
	run_cycles (2.0, "letting the plug-in settle")

	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "stopping transport")
	recorder:to_track ():rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

	-- Each move of the transport position, with when it was seen.
	local seen = {}
	local last = Session:transport_sample ()
	local began = ARDOUR.LuaAPI.monotonic_time ()
	while ARDOUR.LuaAPI.monotonic_time () - began < RECORD_SECONDS * 1000000 do
		local position = Session:transport_sample ()
		if position ~= last then
			seen[#seen + 1] = string.format ("%d %d", ARDOUR.LuaAPI.monotonic_time (), position)
			last = position
		end
		ARDOUR.LuaAPI.usleep (100)
	end
	check (Session:actively_recording (), "Ardour records while the transport rolls")
	eq ("the plug-in's signal latency after recording (samples)", ins:signal_latency (), expected)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.5, "stopping the recording")

	local times = io.open (times_path, "w")
	times:write (table.concat (seen, "\n"), "\n")
	times:close ()
	check (#seen > RECORD_SECONDS * RATE / Session:get_block_size () / 2, "the transport position was seen moving",
	       #seen .. " moves")

	local regions = recorder:to_track ():playlist ():region_list ()
	if not check (regions:size () == 1, "one region recorded", regions:size () .. " regions") then return false end
	for region in regions:iter () do
		local file = region:source (0):to_filesource ():path ()
		local out = io.open (region_path, "w")
		out:write (string.format ("%d %d %s\n", region:position ():samples (), region:start ():samples (), file))
		out:close ()
		print (string.format ("  info: region at %d, starting %d into %s, %d samples long",
		                      region:position ():samples (), region:start ():samples (), file, region:length ():samples ()))
	end
	return true
end

if phase_build () then
	S.close (false)
	if align_recorder () then
		phase_record ()
	end
end
S.close (true)
check (Session == nil, "session closed")
finish ()
