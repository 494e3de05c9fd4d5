-- state_check.lua: run by state_check.sh inside Ardour 7's headless Lua
-- session tool (ardour7-lua), once per step. Not meant to be run on its own.
--
-- arguments: MODE SESSION_DIR SNAPSHOT PLUGIN_NAME PLUGIN_TYPE EXPECTED
--            CONNECTED [PRESET_LABEL PRESET_DEVICE PRESET_SNAPSHOT]
--   MODE       "new": create the session with the plug-in on a stereo track;
--              "load": load it (the plug-in restores its saved state)
--   PLUGIN_TYPE  the plug-in's format as Ardour names it (ARDOUR.PluginType:
--              VST3, LV2)
--   EXPECTED   the device (PulseAudio source name) the plug-in must open,
--              or "none" when it must open none
--   CONNECTED  the LX-4 devices on the server, comma-separated
--   PRESET_*   then load this preset into the plug-in through Ardour, check
--              that it opens PRESET_DEVICE and save as PRESET_SNAPSHOT
--
-- Which device the plug-in opened is read from the audio server: the
-- capture streams ("source outputs") of this process. The plug-in is the
-- only part of Ardour that records from PulseAudio here.
-- The session is saved before it is closed. Prints one "PASS: ..." or
-- "FAIL: ..." line per check, "STATE-CHECK-CLOSING" before the session is
-- closed and "STATE-CHECK-END" when it ran to the end.

local mode, dir, snap, pname, ptype, expected, connected = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7]
local preset_label, preset_device, preset_snap = arg[8], arg[9], arg[10]
local TRACK = "LX4 State"
local RATE = 48000
local WAIT_SECONDS = 12   -- bound on waiting for the plug-in to open a device
local HOLD_SECONDS = 2.5  -- more than three cycles of the plug-in's device manager
local POLL_SECONDS = 0.25

-- the helpers shared with the other checks, from this script's folder
local S = dofile ((debug.getinfo (1, "S").source:match ("^@(.-)[^/]*$") or "") .. "check_support.lua").new ("STATE-CHECK", RATE)
local check, done = S.check, S.finish

if not (mode and dir and snap and pname and ptype and ARDOUR.PluginType[ptype] and expected and connected) then
	S.fail ("usage: state_check.lua new|load SESSION_DIR SNAPSHOT PLUGIN_NAME VST3|LV2 EXPECTED CONNECTED [PRESET...]")
	done ()
	return
end

local function sleep (seconds) ARDOUR.LuaAPI.usleep (math.floor (seconds * 1e6)) end

-- this process, as the audio server names its clients' streams
local own_pid = (function ()
	local f = io.open ("/proc/self/stat")
	if not f then return nil end
	local line = f:read ("*l")
	f:close ()
	return line and line:match ("^(%d+)")
end) ()

local function pactl (args)
	local p = io.popen ("LC_ALL=C pactl " .. args .. " 2>&1")
	local text = p:read ("*a")
	p:close ()
	return text
end

-- The sources this process records from, sorted, and all the server's
-- sources by name (nil when the server did not answer).
local function streams ()
	local by_index, present = {}, {}
	for index, name in pactl ("list short sources"):gmatch ("(%d+)\t(%S+)") do
		by_index[index] = name
		present[name] = true
	end
	if next (by_index) == nil then return nil end
	local list, source, pid = {}, nil, nil
	local function take ()
		if source and pid == own_pid then list[#list + 1] = by_index[source] or ("#" .. source) end
	end
	for line in pactl ("list source-outputs"):gmatch ("[^\n]+") do
		if line:match ("^Source Output #") then
			take ()
			source, pid = nil, nil
		else
			source = line:match ("^%s+Source: (%d+)%s*$") or source
			pid = line:match ('application%.process%.id = "(%d+)"') or pid
		end
	end
	take ()
	table.sort (list)
	return list, present
end

local function text (list) return #list == 0 and "none" or table.concat (list, ", ") end

-- Watches the plug-in's streams: waits for it to open a device (when one is
-- expected), then keeps watching; every stream seen on the way counts.
local function observe (want, what)
	local seen, seen_list = {}, {}
	local function poll ()
		local list = streams ()
		if not list then return nil end
		for _, name in ipairs (list) do
			if not seen[name] then seen[name] = true seen_list[#seen_list + 1] = name end
		end
		return list
	end

	local list = poll ()
	if not check (list ~= nil, what .. ": the audio server answers") then return end
	if want ~= "none" then
		local waited = 0
		while #list == 0 and waited < WAIT_SECONDS do
			sleep (POLL_SECONDS)
			waited = waited + POLL_SECONDS
			list = poll () or {}
		end
		if not check (#list > 0, what .. ": the plug-in opened a device", "no stream within " .. WAIT_SECONDS .. " s") then
			return
		end
		print (string.format ("  info [%s]: a stream within %.2f s", what, waited))
	end
	local held = 0
	while held < HOLD_SECONDS do
		sleep (POLL_SECONDS)
		held = held + POLL_SECONDS
		list = poll () or {}
	end
	table.sort (seen_list)
	print (string.format ("  streams [%s]: now %s; seen %s", what, text (list), text (seen_list)))
	if want == "none" then
		check (#seen_list == 0, what .. ": the plug-in opened no device", "it opened " .. text (seen_list))
	else
		check (#list == 1 and list[1] == want, what .. ": the plug-in records from " .. want .. " only",
		       "its streams: " .. text (list))
		check (#seen_list == 1 and seen_list[1] == want, what .. ": it opened no other device on the way",
		       "seen: " .. text (seen_list))
	end
end

-- The whole step; Ardour object references stay in its locals, released
-- before the session is closed.
local function step ()
	local track, proc
	if mode == "new" then
		if not check (create_session (dir, snap, RATE) ~= nil, "session created in " .. dir) then return end
		track = S.new_stereo_track (TRACK)
		if not track then return end
		local p = ARDOUR.LuaAPI.new_plugin (Session, pname, ARDOUR.PluginType[ptype], "")
		if not check (not p:isnil (), "Ardour instantiated " .. ptype .. " '" .. pname .. "'") then return end
		check (track:add_processor_by_index (p, 0, nil, true) == 0, "plug-in added to the track")
	else
		if not check (load_session (dir, snap) ~= nil, "session " .. snap .. " loaded from " .. dir) then return end
		track = Session:route_by_name (TRACK)
		if not check (not track:isnil (), "track '" .. TRACK .. "' present") then return end
	end
	S.check_dummy_backend ()
	-- the track's only plug-in
	proc = track:nth_plugin (0)
	if not check (not proc:isnil () and proc:name () == pname and not proc:to_insert ():isnil ()
	              and proc:to_insert ():type () == ARDOUR.PluginType[ptype],
	              "the plug-in is on the track, instantiated as " .. ptype) then return end
	check (proc:active (), "the plug-in is active")

	local _, present = streams ()
	local missing = {}
	for name in connected:gmatch ("[^,]+") do
		if not (present and present[name]) then missing[#missing + 1] = name end
	end
	check (#missing == 0, "the audio server lists the LX-4 devices " .. connected, "missing: " .. text (missing))

	observe (expected, mode == "new" and "new session" or "loaded session")
	check (Session:save_state ("", false, false, false, false, false) == 0, "session saved as " .. snap)

	if preset_label then
		-- a selection made in Ardour: one of the plug-in's presets
		local plugin = proc:to_insert ():plugin (0)
		local preset = plugin:preset_by_label (preset_label)
		if not check (preset ~= nil, "Ardour lists the plug-in's preset '" .. preset_label .. "'") then return end
		check (plugin:load_preset (preset), "preset '" .. preset_label .. "' loaded")
		observe (preset_device, "after the preset")
		check (Session:save_state (preset_snap, false, false, false, false, false) == 0, "session saved as " .. preset_snap)
	end
end

step ()
S.close (true)
check (Session == nil, "session closed")
done ()
