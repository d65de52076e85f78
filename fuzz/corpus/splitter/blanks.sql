	A  B	
	-- note
C
	GO 

   
D�E
