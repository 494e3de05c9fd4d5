-- session_check.lua: run by session_check.sh inside Ardour 7's headless
-- Lua session tool (ardour7-lua). Not meant to be run on its own.
--
-- arguments: SESSION_DIR PLUGIN_NAME EXPECTED_VENDOR TYPE UID CATEGORY...
--   TYPE UID CATEGORY  one triple per format: the format as Ardour names it
--                      (ARDOUR.PluginType: VST3, LV2), the unique id Ardour
--                      shows for it and the category it lists it under
--
-- Creates a session (Dummy backend, 48 kHz), adds per format a stereo audio
-- track with Ardour's "ACE Noise" generator followed by the plug-in in that
-- format (by name), rolls the transport, measures each track's post-fader
-- peak meter, saves, closes, re-loads and measures again.
-- Prints one "PASS: ..." or "FAIL: ..." line per check, and the line
-- "SESSION-CHECK-END" when it ran to the end.

local dir, pname, pvendor = arg[1], arg[2], arg[3]
local formats = {}
for i = 4, #arg, 3 do
	formats[#formats + 1] = { type = arg[i], uid = arg[i + 1], category = arg[i + 2] }
end
local SNAP = "lx4check"
local TRACK = "LX4 Check"
local RATE = 48000
local NOISE_DB = -18           -- level of the reference noise, dBFS
local NOISE_MIN_DB = -40       -- noise must read above this to be "present"

-- the helpers shared with the other checks, from this script's folder
local S = dofile ((debug.getinfo (1, "S").source:match ("^@(.-)[^/]*$") or "") .. "check_support.lua").new ("SESSION-CHECK", RATE)
local fail, check, eq, finish, run_cycles = S.fail, S.check, S.eq, S.finish, S.run_cycles

local usable = dir and pname and pvendor and #formats > 0
for _, f in ipairs (formats) do
	usable = usable and f.category and ARDOUR.PluginType[f.type] ~= nil
end
if not usable then
	fail ("usage: session_check.lua SESSION_DIR PLUGIN_NAME VENDOR TYPE UID CATEGORY...")
	finish ()
	return
end

-- Max. absolute sample value (dBFS) per channel over the next ~seconds,
-- read from the track's own peak meter (MeterMaxPeak, post-fader).
-- -inf means every sample was exactly 0.0
local function measure (route, seconds, what)
	run_cycles (0.25, what)   -- let a change settle
	local l, r = S.peak (route, seconds, what)
	S.show (what, l, r)
	return l, r
end
local function is_silent (l, r) return l == -math.huge and r == -math.huge end
local function has_noise (l, r) return l > NOISE_MIN_DB and r > NOISE_MIN_DB end

-- find the plug-in on a route; returns processor, plugin-insert, index
local function find_plugin (route)
	local found, ins, idx = S.find_plugin (route, pname)
	if found then return found, ins, idx end
	-- also look for an "unknown processor" stub (plug-in failed to load)
	local i = 0
	while true do
		local proc = route:nth_processor (i)
		if proc:isnil () then break end
		if proc:display_name () == pname or proc:name () == pname then
			return proc, nil, -1
		end
		i = i + 1
	end
	return nil
end

local function list_processors (route)
	local i, names = 0, {}
	while true do
		local proc = route:nth_processor (i)
		if proc:isnil () then break end
		names[#names + 1] = proc:display_name ()
		i = i + 1
	end
	return table.concat (names, " | ")
end

-- The plug-in's controls as Ardour lists them, and those a user can set.
-- There is none but the LV2's latency output port; a VST3 lists nothing.
local CONTROLS = { VST3 = 0, LV2 = 1 }
local function controls (pl)
	local all, settable = 0, 0
	for i = 0, pl:parameter_count () - 1 do
		if pl:parameter_is_control (i) then
			all = all + 1
			if pl:parameter_is_input (i) then settable = settable + 1 end
		end
	end
	return all, settable
end

-- checks on an instantiated plug-in insert
local function check_insert (proc, ins, phase, format)
	phase = phase .. ", " .. format.type
	eq (phase .. ": plug-in type", ins:type (), ARDOUR.PluginType[format.type])
	local pl = ins:plugin (0)
	if not check (not pl:isnil (), phase .. ": insert holds a plug-in instance") then return end
	eq (phase .. ": plug-in name", pl:name (), pname)
	eq (phase .. ": plug-in unique id", pl:unique_id (), format.uid)
	eq (phase .. ": plug-in maker", pl:maker (), pvendor)
	eq (phase .. ": instances (no replication)", ins:get_count (), 1)
	eq (phase .. ": natural audio inputs", ins:natural_input_streams ():n_audio (), 2)
	eq (phase .. ": natural audio outputs", ins:natural_output_streams ():n_audio (), 2)
	eq (phase .. ": natural MIDI inputs", ins:natural_input_streams ():n_midi (), 0)
	eq (phase .. ": natural MIDI outputs", ins:natural_output_streams ():n_midi (), 0)
	eq (phase .. ": configured audio inputs", ins:input_streams ():n_audio (), 2)
	eq (phase .. ": configured audio outputs", ins:output_streams ():n_audio (), 2)
	local all, settable = controls (pl)
	eq (phase .. ": controls", all, CONTROLS[format.type])
	eq (phase .. ": controls a user can set", settable, 0)
	eq (phase .. ": insert active", proc:active (), true)
	eq (phase .. ": latency the plug-in reports (samples)", ins:signal_latency (), 0)
end

-- measure with the plug-in on, then bypassed (Ardour deactivates it: the
-- reference noise must come through) and on again (re-activation)
local function check_audio (route, proc, phase, format)
	phase = phase .. ", " .. format.type
	local pos0 = Session:transport_sample ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "starting transport")
	check (Session:transport_rolling (), phase .. ": transport rolling")

	local l, r = measure (route, 2.0, phase .. ", plug-in active")
	check (is_silent (l, r), phase .. ": track output is digital silence with the plug-in active",
	       string.format ("peak L %s R %s dBFS", tostring (l), tostring (r)))

	proc:deactivate ()
	l, r = measure (route, 0.5, phase .. ", plug-in deactivated")
	check (has_noise (l, r), phase .. ": reference noise reaches the meter while the plug-in is deactivated",
	       string.format ("peak L %s R %s dBFS", tostring (l), tostring (r)))

	proc:activate ()
	check (proc:active (), phase .. ": plug-in re-activated")
	l, r = measure (route, 1.0, phase .. ", plug-in re-activated")
	check (is_silent (l, r), phase .. ": silence again after re-activation",
	       string.format ("peak L %s R %s dBFS", tostring (l), tostring (r)))

	local pos = Session:transport_sample ()
	check (pos > pos0, phase .. ": transport advanced", string.format ("from %d to %d", pos0, pos))
	print (string.format ("  info [%s]: transport moved from sample %d to %d", phase, pos0, pos))
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	run_cycles (0.25, "stopping transport")
end

---------------------------------------------------------------------------
-- Each phase keeps its Ardour object references (routes, processors) in
-- locals of its own function, so they can be released before the session
-- is closed: Ardour can dead-lock while tearing down a session whose
-- routes are still referenced from Lua.

-- 1. new session, 2. per format a track with the noise and the plug-in,
-- run, 3. saved
local function track_name (format) return TRACK .. " " .. format.type end

local function add_format (format)
	-- what Ardour's plug-in manager knows (a VST3 from its scan cache, an
	-- LV2 from the bundles it read itself)
	local t = format.type
	local pi = ARDOUR.LuaAPI.new_plugin_info (pname, ARDOUR.PluginType[t])
	if not check (pi and not pi:isnil (), "Ardour's plug-in list has " .. t .. " '" .. pname .. "'",
	              "not found: the scan cache was not accepted, or the bundle not found") then
		return false
	end
	eq (t .. " info: name", pi.name, pname)
	eq (t .. " info: creator", pi.creator, pvendor)
	eq (t .. " info: category", pi.category, format.category)
	eq (t .. " info: unique id", pi.unique_id, format.uid)
	eq (t .. " info: audio inputs", pi.n_inputs:n_audio (), 2)
	eq (t .. " info: audio outputs", pi.n_outputs:n_audio (), 2)
	eq (t .. " info: MIDI inputs", pi.n_inputs:n_midi (), 0)
	eq (t .. " info: MIDI outputs", pi.n_outputs:n_midi (), 0)

	local track = S.new_stereo_track (track_name (format))
	if not track then return false end
	eq (t .. ": track audio inputs", track:n_inputs ():n_audio (), 2)
	eq (t .. ": track audio outputs", track:n_outputs ():n_audio (), 2)

	-- reference signal: Ardour's built-in noise generator, first on the track
	local noise = ARDOUR.LuaAPI.new_plugin (Session, "ACE Noise", ARDOUR.PluginType.Lua, "")
	if not check (not noise:isnil (), "reference noise generator (ACE Noise) available") then return false end
	eq (t .. ": noise generator added", track:add_processor_by_index (noise, 0, nil, true), 0)
	ARDOUR.LuaAPI.set_processor_param (noise, 0, NOISE_DB)

	local l, r = measure (track, 0.5, t .. ", noise only")
	check (has_noise (l, r), t .. ": meter sees the reference noise without the plug-in",
	       string.format ("peak L %s R %s dBFS", tostring (l), tostring (r)))

	-- insert the plug-in by name, right after the noise generator
	local proc = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType[t], "")
	if not check (not proc:isnil (), "Ardour instantiated " .. t .. " '" .. pname .. "'",
	              "LuaAPI.new_plugin returned nil (the plug-in could not be made inside Ardour)") then
		return false
	end
	eq (t .. ": plug-in added to the track", track:add_processor_by_index (proc, 1, nil, true), 0)
	print ("  processors: " .. list_processors (track))

	local p2, ins, idx = find_plugin (track)
	if not check (p2 ~= nil and ins ~= nil and not ins:isnil (), t .. ": track's plug-in list has '" .. pname .. "'") then
		return false
	end
	eq (t .. ": plug-in position (after the noise generator)", idx, 1)
	check_insert (p2, ins, "new session", format)
	check_audio (track, p2, "new session", format)
	return true
end

-- The saved Processor node of each format's plug-in.
local function check_saved (xml, format)
	local t = format.type
	local node = nil
	for candidate in string.gmatch (xml, "<Processor [^>]*>") do
		if string.find (candidate, 'type="' .. string.lower (t) .. '"', 1, true) then node = candidate end
	end
	if check (node ~= nil, "session file has a " .. string.lower (t) .. " Processor node") then
		print ("  " .. node)
		check (string.find (node, 'name="' .. pname .. '"', 1, true) ~= nil, t .. ": saved name is " .. pname)
		check (string.find (node, 'unique-id="' .. format.uid .. '"', 1, true) ~= nil, t .. ": saved unique-id is " .. format.uid)
		check (string.find (node, 'count="1"', 1, true) ~= nil, t .. ": saved instance count is 1")
	end
end

local function phase_create ()
	local s = create_session (dir, SNAP, RATE)
	if not check (s ~= nil, "session created in " .. dir) then return false end
	eq ("sample rate", Session:nominal_sample_rate (), RATE)
	S.check_dummy_backend ()
	for _, format in ipairs (formats) do
		if not add_format (format) then return false end
	end

	-- save
	eq ("session saved", Session:save_state ("", false, false, false, false, false), 0)
	local file = ARDOUR.LuaAPI.build_filename (dir, SNAP .. ".ardour")
	local xml = ARDOUR.LuaAPI.file_get_contents (file)
	if not check (xml and #xml > 0, "session file written: " .. file) then return true end
	for _, format in ipairs (formats) do check_saved (xml, format) end
	return true
end

-- 4. re-load, check and run again
local function reload_format (format)
	local t = format.type
	local track = Session:route_by_name (track_name (format))
	if not check (not track:isnil (), "track '" .. track_name (format) .. "' present after re-load") then return end
	print ("  processors: " .. list_processors (track))
	local p2, ins, idx = find_plugin (track)
	if not check (p2 ~= nil, t .. ": plug-in still on the track after re-load") then return end
	if not check (ins ~= nil and not ins:isnil (), t .. ": plug-in re-instantiated after re-load (not a stub)") then
		return
	end
	eq (t .. ": plug-in position after re-load", idx, 1)
	check_insert (p2, ins, "re-loaded session", format)
	check_audio (track, p2, "re-loaded session", format)
end

local function phase_reload ()
	local s = load_session (dir, SNAP)
	if not check (s ~= nil, "session re-loaded") then return end
	for _, format in ipairs (formats) do reload_format (format) end
end

if phase_create () then
	S.close ()
	check (Session == nil, "session closed")
	phase_reload ()
end
S.close ()
finish ()
