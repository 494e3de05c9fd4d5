-- session_check.lua: run by session_check.sh inside Ardour 7's headless
-- Lua session tool (ardour7-lua). Not meant to be run on its own.
--
-- arguments: SESSION_DIR PLUGIN_NAME EXPECTED_UID EXPECTED_VENDOR
--
-- Creates a session (Dummy backend, 48 kHz), adds a stereo audio track with
-- Ardour's "ACE Noise" generator followed by the plug-in (VST3, by name),
-- rolls the transport, measures the track's post-fader peak meter, saves,
-- closes, re-loads and measures again.
-- Prints one "PASS: ..." or "FAIL: ..." line per check, and the line
-- "SESSION-CHECK-END" when it ran to the end.

local dir, pname, puid, pvendor = arg[1], arg[2], arg[3], arg[4]
local SNAP = "lx4check"
local TRACK = "LX4 Check"
local RATE = 48000
local NOISE_DB = -18           -- level of the reference noise, dBFS
local NOISE_MIN_DB = -40       -- noise must read above this to be "present"

-- the helpers shared with the other checks, from this script's folder
local S = dofile ((debug.getinfo (1, "S").source:match ("^@(.-)[^/]*$") or "") .. "check_support.lua").new ("SESSION-CHECK", RATE)
local fail, check, eq, finish, run_cycles = S.fail, S.check, S.eq, S.finish, S.run_cycles

if not (dir and pname and puid and pvendor) then
	fail ("usage: session_check.lua SESSION_DIR PLUGIN_NAME UID VENDOR")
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

-- checks on an instantiated plug-in insert
local function check_insert (proc, ins, phase)
	eq (phase .. ": plug-in type (VST3)", ins:type (), ARDOUR.PluginType.VST3)
	local pl = ins:plugin (0)
	if not check (not pl:isnil (), phase .. ": insert holds a plug-in instance") then return end
	eq (phase .. ": plug-in name", pl:name (), pname)
	eq (phase .. ": plug-in unique id", pl:unique_id (), puid)
	eq (phase .. ": plug-in maker", pl:maker (), pvendor)
	eq (phase .. ": instances (no replication)", ins:get_count (), 1)
	eq (phase .. ": natural audio inputs", ins:natural_input_streams ():n_audio (), 2)
	eq (phase .. ": natural audio outputs", ins:natural_output_streams ():n_audio (), 2)
	eq (phase .. ": natural MIDI inputs", ins:natural_input_streams ():n_midi (), 0)
	eq (phase .. ": natural MIDI outputs", ins:natural_output_streams ():n_midi (), 0)
	eq (phase .. ": configured audio inputs", ins:input_streams ():n_audio (), 2)
	eq (phase .. ": configured audio outputs", ins:output_streams ():n_audio (), 2)
	eq (phase .. ": parameter count", pl:parameter_count (), 0)
	eq (phase .. ": insert active", proc:active (), true)
	print (string.format ("  info [%s]: latency reported by Ardour: %s samples", phase, tostring (ins:signal_latency ())))
end

-- measure with the plug-in on, then bypassed (Ardour deactivates it: the
-- reference noise must come through) and on again (re-activation)
local function check_audio (route, proc, phase)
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

-- 1. new session, 2. plug-in inserted and run, 3. saved
local function phase_create ()
	local s = create_session (dir, SNAP, RATE)
	if not check (s ~= nil, "session created in " .. dir) then return false end
	eq ("sample rate", Session:nominal_sample_rate (), RATE)
	S.check_dummy_backend ()

	-- what Ardour's plug-in manager knows (read from its VST3 cache)
	local pi = ARDOUR.LuaAPI.new_plugin_info (pname, ARDOUR.PluginType.VST3)
	if not check (pi and not pi:isnil (), "Ardour's plug-in list has VST3 '" .. pname .. "'",
	              "not found: the scan cache was not accepted") then
		return false
	end
	eq ("info: name", pi.name, pname)
	eq ("info: creator", pi.creator, pvendor)
	eq ("info: category", pi.category, "Fx")
	eq ("info: unique id", pi.unique_id, puid)
	eq ("info: audio inputs", pi.n_inputs:n_audio (), 2)
	eq ("info: audio outputs", pi.n_outputs:n_audio (), 2)
	eq ("info: MIDI inputs", pi.n_inputs:n_midi (), 0)
	eq ("info: MIDI outputs", pi.n_outputs:n_midi (), 0)

	local track = S.new_stereo_track (TRACK)
	if not track then return false end
	eq ("track audio inputs", track:n_inputs ():n_audio (), 2)
	eq ("track audio outputs", track:n_outputs ():n_audio (), 2)

	-- reference signal: Ardour's built-in noise generator, first on the track
	local noise = ARDOUR.LuaAPI.new_plugin (Session, "ACE Noise", ARDOUR.PluginType.Lua, "")
	if not check (not noise:isnil (), "reference noise generator (ACE Noise) available") then return false end
	eq ("noise generator added", track:add_processor_by_index (noise, 0, nil, true), 0)
	ARDOUR.LuaAPI.set_processor_param (noise, 0, NOISE_DB)

	local l, r = measure (track, 0.5, "noise only")
	check (has_noise (l, r), "meter sees the reference noise without the plug-in",
	       string.format ("peak L %s R %s dBFS", tostring (l), tostring (r)))

	-- insert the plug-in by name, right after the noise generator
	local proc = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType.VST3, "")
	if not check (not proc:isnil (), "Ardour instantiated VST3 '" .. pname .. "'",
	              "LuaAPI.new_plugin returned nil (createInstance/initialize/controller setup failed inside Ardour)") then
		return false
	end
	eq ("plug-in added to the track", track:add_processor_by_index (proc, 1, nil, true), 0)
	print ("  processors: " .. list_processors (track))

	local p2, ins, idx = find_plugin (track)
	if not check (p2 ~= nil and ins ~= nil and not ins:isnil (), "track's plug-in list has '" .. pname .. "'") then
		return false
	end
	eq ("plug-in position (after the noise generator)", idx, 1)
	check_insert (p2, ins, "new session")
	check_audio (track, p2, "new session")

	-- save
	eq ("session saved", Session:save_state ("", false, false, false, false, false), 0)
	local file = ARDOUR.LuaAPI.build_filename (dir, SNAP .. ".ardour")
	local xml = ARDOUR.LuaAPI.file_get_contents (file)
	check (xml and #xml > 0, "session file written: " .. file)
	local node = xml and string.match (xml, '<Processor [^>]*type="vst3"[^>]*>') or nil
	if check (node ~= nil, "session file has a vst3 Processor node") then
		print ("  " .. node)
		check (string.find (node, 'name="' .. pname .. '"', 1, true) ~= nil, "saved name is " .. pname)
		check (string.find (node, 'unique-id="' .. puid .. '"', 1, true) ~= nil, "saved unique-id is " .. puid)
		check (string.find (node, 'count="1"', 1, true) ~= nil, "saved instance count is 1")
	end
	if xml and string.find (xml, "<chunk>", 1, true) then
		print ("  info: the session stores a plug-in state chunk (getState returned true)")
	else
		print ("  info: no plug-in state chunk in the session (getState did not return true)")
	end
	return true
end

-- 4. re-load, check and run again
local function phase_reload ()
	local s = load_session (dir, SNAP)
	if not check (s ~= nil, "session re-loaded") then return false end
	local track = Session:route_by_name (TRACK)
	if not check (not track:isnil (), "track '" .. TRACK .. "' present after re-load") then return false end
	print ("  processors: " .. list_processors (track))
	local p2, ins, idx = find_plugin (track)
	if not check (p2 ~= nil, "plug-in still on the track after re-load") then return false end
	if not check (ins ~= nil and not ins:isnil (), "plug-in re-instantiated after re-load (not a stub)") then
		return false
	end
	eq ("plug-in position after re-load", idx, 1)
	check_insert (p2, ins, "re-loaded session")
	check_audio (track, p2, "re-loaded session")
	return true
end

if phase_create () then
	S.close ()
	check (Session == nil, "session closed")
	phase_reload ()
end
S.close ()
finish ()
